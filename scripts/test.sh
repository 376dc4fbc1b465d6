#!/usr/bin/env bash
# Every test on a fresh machine: installs what is missing, builds the debug configuration
# (which trusts the committed test CA), runs the native tests with CTest and the page tests in
# headless Chromium. Between the two, each fuzz target runs a few seconds from its seed corpus
# (the longer fuzz runs and the sanitizer presets are run by hand: see the README).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug -j2
bash scripts/fuzz.sh 5
node --test tests/page/
