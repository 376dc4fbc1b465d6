# Window searches that bear with windows vanishing while they are read, and the waits of the
# window tests. xdotool ends with an X error (BadWindow) when a window it is reading goes away
# mid-search (one of a closing program's), and `search --sync` ends there too; so an X error is
# asked again, never taken as the answer. Also the start of the WebDriver that the tests driving
# the real window use. Sourced by the window tests (GTK and Wine), the demo's road and the window
# benchmarks.

# Runs a command every 0.2 s until it succeeds; fails when it still fails after <seconds>.
#   wait_for <seconds> <command...>
wait_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt "$until" ] || return 1
    sleep 0.2
  done
}

# Whether a window manager runs on the display (it names its check window on the root window).
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# The windows matching a search now, one per line (none: nothing); xdotool search's arguments.
windows_now() {
  local out err errors
  errors=$(mktemp)
  for _ in $(seq 50); do
    out=$(xdotool search "$@" 2>"$errors") || true
    err=$(<"$errors")
    if ! grep -qE 'X Error|BadWindow|BadDrawable|BadMatch' <<<"$err"; then
      rm -f "$errors"
      [ -z "$out" ] || printf '%s\n' "$out"
      return 0
    fi
    sleep 0.05
  done
  rm -f "$errors"
  echo "xdotool search kept failing: $err" >&2
  return 1
}

# The first window matching a search, waiting up to <seconds> for one to appear.
#   find_window <seconds> <xdotool search arguments...>
find_window() {
  local until=$((SECONDS + $1)) win
  shift
  while :; do
    win=$(windows_now "$@" | head -1)
    if [ -n "$win" ]; then
      echo "$win"
      return 0
    fi
    [ $SECONDS -lt "$until" ] || return 1
    sleep 0.1
  done
}

# Starts WebKitWebDriver on a free port and waits for it to answer. It takes no port 0, so a free
# one is probed, and probed again should another program take it first. Sets driver_port and
# driver_pid; fails after three tries.
#   start_webdriver <log>
start_webdriver() {
  local log=$1 until
  for _ in 1 2 3; do
    driver_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    WebKitWebDriver --port="$driver_port" >"$log" 2>&1 &
    driver_pid=$!
    until=$((SECONDS + 20))
    while kill -0 "$driver_pid" 2>/dev/null && [ $SECONDS -lt $until ]; do
      curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$driver_port/status" && return 0
      sleep 0.1
    done
    kill "$driver_pid" 2>/dev/null || true
  done
  echo "WebKitWebDriver did not answer on a free port in three tries (see $log)" >&2
  return 1
}
