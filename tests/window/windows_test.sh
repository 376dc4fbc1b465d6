#!/usr/bin/env bash
# The window searches of windows.sh while windows come and go all the time (as a closing
# launcher's do): a window that is there is found on every search, one that is not is reported
# absent, and neither is mistaken for an X error. A bare `xdotool search` ends with BadWindow
# on some of the same searches (counted and printed, to show what the searches bear with).
set -euo pipefail
if [ -z "${MORVALA_WINDOW_SEARCH_INNER:-}" ]; then
  export MORVALA_WINDOW_SEARCH_INNER=1
  exec xvfb-run -a -s "-screen 0 640x480x24" "$0" "$@"
fi
source "$(dirname "$0")/windows.sh"

xmessage -title alvo alvo 2>/dev/null &
target=$!
( while :; do
    xmessage -title passageira x 2>/dev/null &
    sleep 0.02
    kill $! 2>/dev/null
  done ) &
churn=$!
trap 'kill $churn $target 2>/dev/null || true' EXIT
find_window 20 --name '^alvo$' >/dev/null || { echo "FAIL: the target window never appeared"; exit 1; }

bare_errors=0
for i in $(seq 150); do
  win=$(find_window 5 --onlyvisible --name '^alvo$') || { echo "FAIL: search $i missed the window"; exit 1; }
  [ -n "$win" ] || { echo "FAIL: search $i gave nothing"; exit 1; }
  none=$(windows_now --onlyvisible --name '^ninguem$') || { echo "FAIL: search $i kept failing"; exit 1; }
  [ -z "$none" ] || { echo "FAIL: a window that does not exist was found: $none"; exit 1; }
  xdotool search --onlyvisible --name '^alvo$' >/dev/null 2>&1 || bare_errors=$((bare_errors + 1))
done
echo "ok: 150 searches found the window and 150 found none, while windows came and went" \
  "(a bare xdotool search failed $bare_errors times out of 150)"
