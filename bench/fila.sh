#!/usr/bin/env bash
# CPU time of a headless launcher holding an idle live queue connection, next to the same launcher
# with no follower over the same while, in one run against the stand-in site (goal: the follower
# costs under 0.2% of one core); then how fast a retired follower stops. SECONDS_IDLE (default
# 60) is the while. See bench/fila/fila_bench.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/bench-fila -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALA_TESTS=ON >/dev/null
cmake --build build/bench-fila -j2 --target morvala-bench-fila >/dev/null
exec build/bench-fila/bench/fila/morvala-bench-fila "${SECONDS_IDLE:-60}"
