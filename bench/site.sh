#!/usr/bin/env bash
# Peak memory and time of `situacao` against a loopback site answering an endless chunked body
# (see bench/site/site_bench.cpp). Goal: flat memory (a few MiB over the cap, whatever the site
# sends) and an answer well within the site's 15 s limit.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench-site -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALA_TESTS=ON >/dev/null
cmake --build build/bench-site -j2 --target morvala-bench-site >/dev/null
exec build/bench-site/bench/site/morvala-bench-site
