#!/usr/bin/env bash
# The check and the repair of an installed client (~235 MiB zip, a few hundred files, one large
# pak; one 5 MiB file changed and three small files deleted) beside their peers in one run: the
# check against sha256sum -c on the same files, the repair's bytes against the damaged entries'
# compressed sizes and the whole zip, its time against a full reinstall, and the peak RSS of each.
# Needs about 1.5 GiB free under the temporary folder.
#   bash bench/repair.sh [MiB...]      (default: 235; ROUNDS=3 for the check)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench-repair -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALA_TESTS=ON >/dev/null
cmake --build build/bench-repair -j2 --target morvala-bench-repair >/dev/null
exec build/bench-repair/bench/repair/morvala-bench-repair "$@"
