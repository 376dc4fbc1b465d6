#!/usr/bin/env bash
# The client install against curl + sha256sum + unzip on the same ~235 MiB zip from the same
# loopback TLS file host, in one run; a second, smaller zip shows whether the launcher's memory
# grows with the zip. Figures: median wall time of ROUNDS runs (default 3), the ratio launcher /
# tools (goal: at most 1.0) and peak RSS. Needs about 2 GiB free under the temporary folder.
#   bash bench/install.sh [MiB...]      (default: 235 60)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench-install -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALA_TESTS=ON >/dev/null
cmake --build build/bench-install -j2 --target morvala-bench-install >/dev/null
exec build/bench-install/bench/install/morvala-bench-install "$@"
