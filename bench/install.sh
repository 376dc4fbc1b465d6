#!/usr/bin/env bash
# The client install against curl + sha256sum + unzip on the same ~235 MiB zip from the same
# loopback TLS file host, in one run; a second, smaller zip shows whether the launcher's memory
# grows with the zip. Figures: median wall time of ROUNDS runs (default 3), the ratio launcher /
# tools (goal: at most 1.0) and peak RSS. Needs about 2 GiB free under the temporary folder.
#   bash bench/install.sh [MiB...]      (default: 235 60)
#
# MORVALA_BENCH_WINDOWS=1 runs the launcher's side as the Windows build under Wine (with a Wine
# server kept running for the whole measure), for information beside the Linux figures: Wine is
# not Windows. The tools stay the Linux ones.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${MORVALA_BENCH_WINDOWS:-0}" = 1 ]; then
  bash scripts/windows-deps.sh >/dev/null
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target morvala-bench-install >/dev/null
  export WINEPREFIX=${MORVALA_WINEPREFIX:-$PWD/build/wine}
  wineserver -p60 || true  # kept for the whole measure, so no run pays its start
  cmake/wine-run.sh cmd /c ver >/dev/null
  export MORVALA_BENCH_LAUNCHER="$PWD/cmake/wine-run.sh $PWD/build/windows/bench/install/morvala-bench-install.exe"
fi
cmake -S . -B build/bench-install -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALA_TESTS=ON >/dev/null
cmake --build build/bench-install -j2 --target morvala-bench-install >/dev/null
exec build/bench-install/bench/install/morvala-bench-install "$@"
