#!/usr/bin/env bash
# The real window under Xvfb: title and size, the page answering `info` on screen, a second start
# bringing a minimised first window back and leaving with code 0, and the close button ending the
# launcher. A screenshot is always left in $ARTIFACTS (window.png) to look at after a failure.
#
# With a faulty-configuration build it also checks the start-up error dialog.
#
#   window_test.sh <morvala executable> <version> <artifacts folder> [<faulty-configuration executable>]
set -euo pipefail
launcher=$1
version=$2
artifacts=$3
faulty=${4:-}
mkdir -p "$artifacts"

source "$(dirname "$0")/session.sh" "$artifacts/window.png" "$@"

# Text on screen inside window $1 (enlarged first: OCR reads small type badly), saved as $2.
screen_text() {
  import -window "$1" "$artifacts/$2"
  convert "$artifacts/$2" -resize 300% "$artifacts/ocr.png"
  tesseract "$artifacts/ocr.png" - 2>/dev/null | tr -s ' '
}
map_state() { xwininfo -id "$1" | awk '/Map State/ {print $3}'; }
wait_for 20 wm_ready || fail "the window manager did not start"

"$launcher" &
launched=$!
win=$(find_window 30 --onlyvisible --name '^Morvala$') || fail "no window titled Morvala"

geometry=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')
[ "$geometry" = "960x600" ] || fail "window is $geometry, expected 960x600"

page_shows_version() { screen_text "$win" window.png | grep -qF "launcher $version"; }
wait_for 40 page_shows_version || fail "the page never showed the launcher's version"
cp "$artifacts/window.png" "$artifacts/window-start.png"
echo "ok: window 960x600 titled Morvala shows the page's info"

# The page's engine runs without its optimising compilers: every web process the window started
# has the setting in its environment.
web_processes=$(pgrep -P "$launched" -f WebKitWebProcess || true)
[ -n "$web_processes" ] || fail "no web process under the launcher"
for p in $web_processes; do
  tr '\0' '\n' < "/proc/$p/environ" | grep -qx 'JSC_useDFGJIT=false' ||
    fail "web process $p runs with the optimising compilers"
done
echo "ok: the page's engine runs without its optimising compilers"

minimised() { test "$(map_state "$win")" != IsViewable; }
for _ in 1 2 3; do
  xdotool windowminimize "$win"
  wait_for 5 minimised && break
done
minimised || fail "window did not minimise"
start=$SECONDS
timeout 10 "$launcher"
second=$?
[ "$second" -eq 0 ] || fail "second start exited with $second"
[ $((SECONDS - start)) -le 5 ] || fail "second start took $((SECONDS - start)) s"
wait_for 10 test "$(map_state "$win")" = IsViewable || fail "first window was not shown again"
kill -0 "$launched" || fail "first launcher is gone"
[ "$(windows_now --onlyvisible --name '^Morvala$' | wc -l)" -eq 1 ] || fail "a second window opened"
wait_for 5 test "$(xdotool getactivewindow)" = "$win" || fail "first window did not get the focus"
echo "ok: second start exited 0 and brought the minimised window back, focused"

sleep 1
wait_for 20 page_shows_version || fail "the restored window does not show the page"
ended() { ! kill -0 "$launched" 2>/dev/null; }
# Presses <key> in window $1 until the launcher has ended (3 tries, 10 s each): on a busy machine
# the activation can land after the press, which then goes nowhere, or never land (`--sync` would
# wait for it forever).
press_until_ended() {  # press_until_ended <window> <key>
  for try in 1 2 3; do
    [ "$try" -eq 1 ] || echo "pressing $2 again (try $try)" >&2
    timeout 10 xdotool windowactivate --sync "$1" key "$2" 2>/dev/null || true
    wait_for 10 ended && return 0
  done
  return 1
}
press_until_ended "$win" alt+F4 || fail "launcher did not end after its window closed"
wait "$launched" && code=0 || code=$?
launched=""
[ "$code" -eq 0 ] || fail "launcher ended with $code after its window closed"
echo "ok: closing the window ended the launcher with code 0"

if [ -n "$faulty" ]; then
  "$faulty" 2>/dev/null &
  launched=$!
  dialog=$(find_window 20 --onlyvisible --name '^Morvala$') || fail "no error dialog"
  dialog_says() { screen_text "$dialog" dialog.png | grep -q "precisa ser https"; }
  wait_for 20 dialog_says || fail "the dialog does not show the configuration error"
  press_until_ended "$dialog" Return || fail "the error dialog did not close on Return"
  wait "$launched" && code=0 || code=$?
  launched=""
  [ "$code" -ne 0 ] || fail "a faulty configuration ended with code 0"
  echo "ok: a faulty configuration shows its error in a dialog and exits with $code"
fi
echo "1 passed, 0 failed"
