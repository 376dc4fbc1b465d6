#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset, Debian's clang 16) and runs each for the given
# number of seconds (default 60), starting from its committed seed corpus in fuzz/corpus/<name>/.
# New inputs go to a scratch folder, never into the repository; a crash leaves its input in
# build/fuzz/findings/ and makes the script fail. One summary line per target.
#
#   bash scripts/fuzz.sh [seconds] [target...]      (targets by name: json, config, query, ...)
#
# MORVALA_FUZZ_SEED fixes libFuzzer's random seed: the test command's short smoke run then takes
# the same path through the inputs every time, so it fails on a change, not on the dice. Long
# runs by hand leave it unset and explore anew each time.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake --preset fuzz "${launcher[@]}" >/dev/null
cmake --build --preset fuzz

findings=build/fuzz/findings
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if (($#)); then names=("$@"); else
  names=()
  for exe in build/fuzz/fuzz/fuzz_*; do names+=("${exe##*/fuzz_}"); done
fi

passed=0
failed=0
for name in "${names[@]}"; do
  exe=build/fuzz/fuzz/fuzz_$name
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$findings/$name-")
  [ -n "${MORVALA_FUZZ_SEED:-}" ] && args+=(-seed="$MORVALA_FUZZ_SEED")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  mkdir -p "$scratch/$name"
  log=$scratch/$name.log
  if "$exe" "${args[@]}" "$scratch/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    corpus=$(ls "$scratch/$name" | wc -l)
    printf 'fuzz %-16s ok: %s runs in %ss, %s coverage points, %s new inputs\n' \
      "$name" "${runs:-?}" "$seconds" "${cov:-?}" "$corpus"
    passed=$((passed + 1))
  else
    echo "fuzz $name FAILED; its input is in $findings:" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -20 "$log" >&2
    # The findings folder does not outlive a CI machine: show the input itself.
    for unit in $(sed -n 's/.*Test unit written to //p' "$log"); do
      od -A d -c "$unit" | head -16 >&2
    done
    failed=$((failed + 1))
  fi
done
echo "fuzz targets: $passed ran clean, $failed found a fault"
[ "$failed" -eq 0 ]
