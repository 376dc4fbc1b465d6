# Sourced at the top of a window test: runs the test again on an X server, a window manager and a
# session bus of its own (nothing leaks between runs), with a fresh launcher data folder, and gives
# it `fail` (says why, leaves a screenshot of the screen in <screenshot>), `launched` (a pid
# killed at exit) and the window searches and waits of windows.sh.
#   source session.sh <screenshot> "$@"
shot=$1
shift
if [ -z "${MORVALA_WINDOW_SESSION:-}" ]; then
  export MORVALA_WINDOW_SESSION=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/windows.sh"

data=$(mktemp -d)
export LOCALAPPDATA=$data
export WEBKIT_DISABLE_COMPOSITING_MODE=1
openbox >/dev/null 2>&1 &
wm=$!
launched=""
cleanup() {
  [ -n "$launched" ] && kill "$launched" 2>/dev/null || true
  kill "$wm" 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  import -window root "$shot" 2>/dev/null || true
  exit 1
}
