#!/usr/bin/env bash
# The player called back by the real window (aviso.mjs): the window launcher under Xvfb with
# openbox and a session bus of its own, on which the notification service's stand-in runs. A
# screenshot is left in <artifacts>/aviso.png after a failure.
#
#   aviso_test.sh <window launcher with automation> <notification stand-in> <artifacts folder>
set -euo pipefail
launcher=$1
standin=$2
artifacts=$3
mkdir -p "$artifacts"
here=$(cd "$(dirname "$0")" && pwd)

source "$here/session.sh" "$artifacts/aviso.png" "$@"

wait_for 20 wm_ready || fail "the window manager did not start"

record=$data/notificacoes.jsonl
"$standin" "$record" >"$data/standin.out" 2>"$artifacts/aviso-standin.err" &
standin_pid=$!
wait_for 10 grep -q pronto "$data/standin.out" || fail "the notification stand-in did not take its name"

start_webdriver "$artifacts/aviso-webdriver.log" || fail "WebKitWebDriver did not answer"
trap 'kill $driver_pid $standin_pid 2>/dev/null || true; cleanup' EXIT
port=$driver_port

node "$here/aviso.mjs" "$port" "$launcher" "$record" "$artifacts" || fail "aviso.mjs failed"
