# Sourced at the top of a Wine test whose windows must be real ones (a message a probe reads, a
# screenshot): runs the test again on a display of its own (Xvfb), then readies the test's Wine
# prefix (MORVALA_WINEPREFIX, made on first use) for Wine's X11 driver. Gives `here` (the
# project's root) and `run` (cmake/wine-run.sh, which runs a program in that prefix).
#   source wine_session.sh "$@"
if [ -z "${MORVALA_UNDER_XVFB:-}" ]; then
  exec env MORVALA_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
run="$here/cmake/wine-run.sh"
export MORVALA_WINE_GRAPHICS=x11
"$run" cmd /c ver >/dev/null  # makes the prefix on first use
"$run" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null
