#!/usr/bin/env bash
# The call back from the background under Wine with its X11 driver, on a display and a window
# manager of its own: first the cases of attention_win_test.exe (the focus as the window's state
# gives it; the notification area takes the icon and the balloon and lets them go), then
# morvala-aviso-probe.exe: behind another window, the launcher-like window is called back;
# activated by the player (xdotool), its icon leaves the notification area. The flash itself is
# not seen here: Wine 8 shows no FlashWindowEx on the X window (no _NET_WM_STATE_DEMANDS_ATTENTION
# nor urgency hint, whatever the flags), so only its call is made.
#   aviso_wine_test.sh <attention_win_test.exe> <morvala-aviso-probe.exe> <artifacts folder>
# MORVALA_WINEPREFIX names the test's own Wine prefix.
set -euo pipefail
source "$(dirname "$0")/../window/wine_session.sh" "$@"
tests=$1
probe=$2
artifacts=$3/windows
mkdir -p "$artifacts"

openbox >/dev/null 2>&1 &
wm=$!
out=$(mktemp)
cleanup() {
  kill "$wm" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -f "$out"
}
trap cleanup EXIT
source "$here/tests/window/windows.sh"
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/aviso-falha.png" 2>/dev/null || true
  exit 1
}
wait_for 20 wm_ready || fail "the window manager did not start"

"$run" "$tests" || fail "attention_win_test.exe"
echo "ok: the focus states and the notification area"

# Straight through wine, not wine-run.sh (which hands a program's output on only once it ended):
# the probe's lines are read while it runs.
WINEPREFIX=$MORVALA_WINEPREFIX WINEDEBUG=-all wine "$probe" >"$out" 2>&1 &
probe_pid=$!
wait_for 60 grep -q 'chamado\|falhou' "$out" || fail "the probe did not call the player back"
grep -q chamado "$out" || fail "the probe's notification: $(cat "$out")"
win=$(xdotool search --name '^Morvala aviso$' | head -1)
[ -n "$win" ] || fail "no window titled Morvala aviso"
import -window root "$artifacts/aviso-wine.png" 2>/dev/null || true
echo "ok: behind another window, the player is called back (the notification area took the balloon)"

xdotool windowactivate "$win" || true
wait "$probe_pid" && code=0 || code=$?
[ "$code" -eq 0 ] || fail "the probe ended with $code: $(cat "$out")"
grep -q voltou "$out" || fail "the probe did not see the window activated"
echo "ok: activated, the icon left the notification area"
