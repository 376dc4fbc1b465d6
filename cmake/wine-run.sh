#!/usr/bin/env bash
# Runs a Windows executable of the cross build under Wine, in the build's own Wine prefix (made on
# first use), quietly: no debug channels, no Mono or Gecko install prompts.
#   wine-run.sh program.exe [arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${MORVALA_WINEPREFIX:-${WINEPREFIX:-$here/build/wine}}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Two builds starting the first prefix at once would race; one makes it, the other waits.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
    # No screen is needed: windows (an installer's progress) go to Wine's null display driver,
    # unless a test on a display of its own asks for the X11 one (MORVALA_WINE_GRAPHICS=x11).
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "${MORVALA_WINE_GRAPHICS:-null}" \
      /f >/dev/null 2>&1 || true
    wineserver -w
  fi
  flock -u 9
  exec 9>&-
fi
# The program's output goes to files, given to the caller once it has ended. Wine starts the
# prefix's background programs (services.exe, explorer.exe and others) from whichever program
# first needs them, and they keep that program's standard output and error open as long as the
# server lives: a test runner reading a stream they hold would wait that long.
out=$(mktemp) err=$(mktemp)
wine "$@" <&0 >"$out" 2>"$err" &
program=$!
trap 'kill "$program" 2>/dev/null' TERM INT HUP
status=0
wait "$program" || status=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit "$status"
