#!/usr/bin/env bash
# Crash packaging against `zip -r`, measured in the same run on the same folder.
#
# The folder is a 50 MB crash as the game leaves it: a minidump (zero pages, code-like repeats
# and noise), the game's log, the crash context and CrashUserData.json. The launcher packs it in
# memory (empacotar_crash, with the dumps: the package that is built before the 32 MiB rule) and
# writes it out; `zip -r` packs the same folder at its default level. Figures: wall time and CPU
# time (user and system) of each process and its peak resident memory (from /usr/bin/time),
# median of RUNS runs (default 5), the package sizes, and the ratio of CPU times (goal: at most
# 1.0; CPU time, so that other work on the machine does not count). Both archives are checked by
# `unzip -t`.
#
# MORVALA_BENCH_WINDOWS=1 measures the Windows build instead (cross-built, run under Wine, with a
# Wine server kept running for the whole measure): for information beside the Linux figures,
# Wine not being Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}

if [ "${MORVALA_BENCH_WINDOWS:-0}" = 1 ]; then
  bash scripts/windows-deps.sh >/dev/null
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target morvala-crash-bench >/dev/null
  bench=(cmake/wine-run.sh build/windows/src/crash/morvala-crash-bench.exe)
  label="morvala (Windows build under Wine)"
  export WINEPREFIX=${MORVALA_WINEPREFIX:-$PWD/build/wine}
  wineserver -p60 || true  # kept for the whole measure, so no run pays its start
  "${bench[0]}" cmd /c ver >/dev/null
else
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALA_TESTS=OFF >/dev/null
  cmake --build build/bench --target morvala-crash-bench -j2 >/dev/null
  bench=(build/bench/src/crash/morvala-crash-bench)
  label=morvala
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
crash="$work/UECC-Windows-BENCH"
mkdir -p "$crash"
# The minidump: 768 pieces of 64 KiB, untouched pages, repeated code and data, heap noise.
head -c 65536 /dev/zero > "$work/zeros"
head -c 4096 /dev/urandom > "$work/code4k"
for _ in $(seq 16); do cat "$work/code4k"; done > "$work/code"
for i in $(seq 0 767); do
  case $((i % 20)) in
    [0-8]) cat "$work/zeros" ;;
    9|1[0-5]) cat "$work/code" ;;
    *) head -c 65536 /dev/urandom ;;
  esac
done > "$crash/UEMinidump.dmp"
awk 'BEGIN { for (i = 0; i < 20000; i++)
  printf "[2025.03.05-17.%02d.%02d:%03d][%3d]LogStreaming: Display: Flushing package /Game/Maps/Hogwarts_%d (state %d)\n",
         int(i / 600) % 60, int(i / 10) % 60, i % 1000, i % 300, i % 97, i % 7 }' > "$crash/Hogwarts.log"
awk 'BEGIN { print "<?xml version=\"1.0\"?>"; print "<FGenericCrashContext>"
  for (i = 0; i < 800; i++) printf "  <Module%d>C:\\Games\\Hogwarts Legacy\\Phoenix\\Binaries\\Win64\\mod%d.dll</Module%d>\n", i, i, i
  print "</FGenericCrashContext>" }' > "$crash/CrashContext.runtime-xml"
printf '{"ErrorMessage": "Fatal error: [File:Unknown] [Line: 0] Access violation"}' \
  > "$crash/CrashUserData.json"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() {  # <label> <command...>: one line "seconds peak_kib cpu_seconds" per run
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M %U %S" -o "$work/time" "${@:2}" >/dev/null
    awk '{ $3 = $3 + $4; NF = 3; print }' "$work/time"
  done > "$work/$1"
}

size_in=$(du -sb "$crash" | cut -f1)
sync
# One run of each first, so both read the folder from the page cache.
"${bench[@]}" "$crash" "$work/morvala.zip" >/dev/null
(cd "$work" && rm -f zip.zip && zip -qr zip.zip "$(basename "$crash")")
measure morvala "${bench[@]}" "$crash" "$work/morvala.zip"
measure zip bash -c "cd '$work' && rm -f zip.zip && exec zip -qr zip.zip '$(basename "$crash")'"

unzip -tq "$work/morvala.zip" >/dev/null
unzip -tq "$work/zip.zip" >/dev/null

t_m=$(cut -d' ' -f1 "$work/morvala" | median)
t_z=$(cut -d' ' -f1 "$work/zip" | median)
m_m=$(cut -d' ' -f2 "$work/morvala" | median)
m_z=$(cut -d' ' -f2 "$work/zip" | median)
c_m=$(cut -d' ' -f3 "$work/morvala" | median)
c_z=$(cut -d' ' -f3 "$work/zip" | median)
p_m=$(stat -c %s "$work/morvala.zip")
p_z=$(stat -c %s "$work/zip.zip")
awk -v size="$size_in" -v runs="$runs" -v tm="$t_m" -v tz="$t_z" -v mm="$m_m" -v mz="$m_z" \
    -v cm="$c_m" -v cz="$c_z" -v pm="$p_m" -v pz="$p_z" -v label="$label" 'BEGIN {
  printf "Crash packaging of a %.1f MB folder, median of %d runs\n", size / 1e6, runs
  printf "%-10s %10s %10s %18s %14s\n", "", "time (s)", "CPU (s)", "peak memory (MiB)", "package (MB)"
  printf "%-10s %10.2f %10.2f %18.1f %14.1f\n", label, tm, cm, mm / 1024, pm / 1e6
  printf "%-10s %10.2f %10.2f %18.1f %14.1f\n", "zip -r", tz, cz, mz / 1024, pz / 1e6
  printf "ratio of CPU time (%s / zip -r): %.2f (goal: at most 1.0)\n", label, cm / cz
}'
