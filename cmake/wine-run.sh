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
fi
# The first program to connect to a fresh Wine server starts the prefix's background programs
# (services.exe and others), which keep that program's standard output and error open as long
# as the server lives; a test runner reading them would wait that long. So when this call starts
# the server (exit 0; 2 when one runs), a first program detached from the caller's streams
# starts them. Two tests starting together would race for that: the second could find the
# server up and connect before the detached program, and its own output would be held. So the
# check and the first program run under a lock, kept out of every Wine process.
exec 8>"$WINEPREFIX.server.lock"
flock 8
if wineserver -p3 </dev/null >/dev/null 2>&1; then
  timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1 8>&- || true
fi
flock -u 8
exec 8>&-
exec wine "$@"
