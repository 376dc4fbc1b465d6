#!/usr/bin/env bash
# Builds the release launcher and starts it. Where there is no screen it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
launcher=build/release/src/shell/morvala
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$launcher"
fi
echo "No screen found: running the launcher under Xvfb." >&2
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$launcher"
