#!/usr/bin/env bash
# Every test on a fresh machine: installs what is missing, builds the debug configuration
# (which trusts the committed test CA), runs the native tests with CTest and the page tests in
# headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug -j2
node --test tests/page/
