#!/usr/bin/env bash
# src/ holds only what the launcher ships: every header there is included by some source that is
# not a test (a *_test.cpp) nor the header's own .cpp. A header that only tests include is a test
# helper, and lives under tests/ (tests/support for the shared ones).
#   src_check.sh <source tree>
set -euo pipefail
cd "$1"
fail=0
while IFS= read -r header; do
  rel=${header#src/} base=$(basename "$header") own=${header%.h}.cpp
  users=$(grep -rlE "#include \"($rel|$base)\"" src --include='*.cpp' --include='*.h' |
    grep -vE '_test\.cpp$' | grep -vxF -e "$header" -e "$own" || true)
  if [ -z "$users" ]; then
    echo "FAIL: only tests include $header: a test helper belongs under tests/" >&2
    fail=1
  fi
done < <(find src -name '*.h' | sort)
[ $fail -eq 0 ] && echo "ok: every header under src/ is used by what the launcher ships"
exit $fail
