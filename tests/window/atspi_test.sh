#!/usr/bin/env bash
# The real window through the accessibility bus under Xvfb: a screen reader's way to the page.
# With its own data folder and no client, the launcher's install fails (the production file host
# is not reached here) and the page asks "Tentar de novo"; atspi_primario.py finds that primary
# button by role and name over AT-SPI, activates it through the Action interface and waits for the
# new install the page asks for. The screen is left in $ARTIFACTS/atspi.png after a failure.
#
#   atspi_test.sh <morvala executable> <artifacts folder>
set -euo pipefail
launcher=$1
artifacts=$2
mkdir -p "$artifacts"
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${MORVALA_ATSPI_TEST_INNER:-}" ]; then
  # Own X server, window manager and session bus; the accessibility bus starts on that bus.
  export MORVALA_ATSPI_TEST_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
fi

data=$(mktemp -d)
export LOCALAPPDATA=$data
export WEBKIT_DISABLE_COMPOSITING_MODE=1
unset NO_AT_BRIDGE
openbox >/dev/null 2>&1 &
wm=$!
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  kill "$wm" 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  import -window root "$artifacts/atspi.png" 2>/dev/null || true
  exit 1
}

# Accessibility on for this session, as a desktop with a screen reader running has it.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null ||
  fail "no accessibility bus (at-spi2-core)"

"$launcher" &
launcher_pid=$!
/usr/bin/python3 "$here/atspi_primario.py" "Tentar de novo" "$data/Morvala" 90 || fail "see above"
kill -0 "$launcher_pid" || fail "the launcher ended"
echo "1 passed, 0 failed"
