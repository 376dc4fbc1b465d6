#!/usr/bin/env bash
# Every test on a fresh machine: installs what is missing, builds the debug configuration
# (which trusts the committed test CA), runs the native tests with CTest and the page tests in
# headless Chromium. Between the two, each fuzz target runs a few seconds from its seed corpus
# (the longer fuzz runs and the sanitizer presets are run by hand: see the README).
# With MORVALA_WINDOWS_TESTS=1 it then builds the Windows libraries (cached in
# build/windows-deps), the Windows cross build, and runs its tests under Wine; without it that
# part is skipped, saying so, since building the libraries from source first takes long on a
# small machine (README: "Windows").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug -j2
bash scripts/fuzz.sh 5
node --test tests/page/
if [ "${MORVALA_WINDOWS_TESTS:-0}" = 1 ]; then
  bash scripts/windows-deps.sh
  cmake --preset windows
  cmake --build --preset windows
  # Under Wine; each case has its own time limit, the whole run one more.
  timeout "${MORVALA_WINDOWS_TEST_LIMIT:-900}" ctest --preset windows -j2
else
  echo "test.sh: Windows build and Wine tests skipped (set MORVALA_WINDOWS_TESTS=1 to run them)."
fi
