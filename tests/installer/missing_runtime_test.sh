#!/usr/bin/env bash
# The real launcher under Wine, which has no WebView2 Runtime: the launcher's own message tells
# what is missing and where to get it, pressing OK ends the launcher with a non-zero code, and a
# second start while the message is up leaves at once with code 0 and opens nothing. Then the
# same executable without its WebView2Loader.dll: "erro ao iniciar o launcher" with the reason.
#   missing_runtime_test.sh <morvala.exe> <morvala-message-probe.exe> <artifacts folder>
#                           <missing_runtime.txt, the message's text, which the installer shows too>
# Runs on a display of its own (Xvfb) with Wine's X11 driver, so the message is a real window
# that a screenshot shows; MORVALA_WINEPREFIX names the test's own Wine prefix.
set -euo pipefail
source "$(dirname "$0")/../window/wine_session.sh" "$@"
launcher=$1
probe=$2
artifacts=$3/windows
message_file=$4
mkdir -p "$artifacts"

first=""
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/falha.png" 2>/dev/null || true
  [ -n "$first" ] && kill "$first" 2>/dev/null
  wineserver -k 2>/dev/null || true
  exit 1
}

# Starts a launcher in the background and reads the message it shows into $text.
start_and_read() {  # executable
  "$run" "$1" &
  first=$!
  text=$("$run" "$probe" ler Morvala 90000 | tr -d '\r') || fail "no message titled Morvala from $1"
}
# Presses OK and checks the launcher then ends with a non-zero code, left in $code.
press_ok_and_end() {
  "$run" "$probe" fechar Morvala
  wait "$first" && code=0 || code=$?
  first=""
  [ "$code" -ne 0 ] || fail "the launcher ended with code 0 after its message"
}

# 1. The message, read from the window as the player sees it.
start_and_read "$launcher"
echo "$text" | grep -qF "Microsoft Edge WebView2 Runtime" || fail "the message does not name the runtime: $text"
echo "$text" | grep -qF "https://developer.microsoft.com/microsoft-edge/webview2/" ||
  fail "the message does not give the address: $text"
[ "$text" = "$(tr -d '\r' <"$message_file")" ] || fail "the message is not missing_runtime.txt: $text"
import -window root "$artifacts/runtime-ausente.png" 2>/dev/null || true
echo "ok: the missing runtime's message says what is missing and where to get it"

# 2. A second start while the message is up: the single-instance guard comes first.
started=$SECONDS
timeout 60 "$run" "$launcher" && second=0 || second=$?
[ "$second" -eq 0 ] || fail "the second start ended with $second"
[ $((SECONDS - started)) -le 20 ] || fail "the second start took $((SECONDS - started)) s"
[ "$("$run" "$probe" contar Morvala | tr -d '\r')" = 1 ] || fail "the second start opened something"
echo "ok: a second start ended at once with code 0 and opened nothing"

# 3. OK ends the launcher with a non-zero code.
press_ok_and_end
echo "ok: the launcher ended with code $code"

# 4. Without the loader beside it: the launcher's own start-up error, with the reason.
alone=$(mktemp -d)
trap 'rm -rf "$alone"' EXIT
cp "$launcher" "$alone/Morvala.exe"
start_and_read "$alone/Morvala.exe"
echo "$text" | grep -q "^erro ao iniciar o launcher: o arquivo WebView2Loader.dll" ||
  fail "without the loader the message is: $text"
press_ok_and_end
echo "ok: without WebView2Loader.dll: $text"
wineserver -w
echo "1 passed, 0 failed"
