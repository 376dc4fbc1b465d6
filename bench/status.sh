#!/usr/bin/env bash
# Wall time of `status_servidor` against the slower of a bare TCP probe and a bare masterlist
# fetch by curl, against the same loopback peers in the same run (goal: at most 1.05 of it).
# Median of ROUNDS rounds (default 15); the peers' delays are MASTERLIST_MS (default 120) and
# PROBE_MS (default 80). See bench/status/status_bench.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/bench-status -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALA_TESTS=ON >/dev/null
cmake --build build/bench-status -j2 --target morvala-bench-status >/dev/null
exec build/bench-status/bench/status/morvala-bench-status "${ROUNDS:-15}"
