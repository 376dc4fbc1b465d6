#!/usr/bin/env bash
# Every test on a fresh machine: installs what is missing, builds the debug configuration
# (which trusts the committed test CA), runs the native tests with CTest and the page tests in
# headless Chromium; then the Windows cross build, whose tests run under Wine
# (MORVALA_SKIP_WINDOWS=1 leaves it out on a machine that only needs the Linux side).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug -j2
node --test tests/page/
if [ "${MORVALA_SKIP_WINDOWS:-0}" != 1 ]; then
  bash scripts/windows-deps.sh
  cmake --preset windows
  cmake --build --preset windows
  ctest --preset windows -j2
fi
