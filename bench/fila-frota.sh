#!/usr/bin/env bash
# The live queue as a fleet lives it: PLAYERS followers (default 1,000) of the launcher's own
# follower code against a stand-in site on loopback that counts what reaches it: CPU and memory
# at rest, new connections per push wave, a push that falls between two connections, and a site
# restart (the busiest second of upgrades and /api/fila reads, and the time until all are back).
# PAGE=cada-estado plays the page as it was before (a new follower for every "aguardando" it
# drew). See bench/fila-frota/frota.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/bench-fila -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALA_TESTS=ON >/dev/null
cmake --build build/bench-fila -j2 --target morvala-bench-frota >/dev/null
args=()
[ "${PAGE:-}" = cada-estado ] && args+=(--cada-estado)
exec build/bench-fila/bench/fila-frota/morvala-bench-frota "${args[@]}" "${PLAYERS:-1000}"
