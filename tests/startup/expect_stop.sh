#!/usr/bin/env bash
# Runs a command that must stop at start-up: passes when it exits with a non-zero code and its
# standard error is exactly the expected line.
#   expect_stop.sh <expected line> <command...>
expected=$1; shift
err=$("$@" 2>&1 >/dev/null </dev/null)
code=$?
if [ "$code" -eq 0 ]; then echo "FAIL: exited with 0"; exit 1; fi
if [ "$err" != "$expected" ]; then printf 'FAIL: stderr was:\n%s\n' "$err"; exit 1; fi
echo "ok: exit code $code, message: $err"
