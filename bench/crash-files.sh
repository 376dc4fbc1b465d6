#!/usr/bin/env bash
# Peak memory of packing a crash folder of many small files (empacotar_crash, as before an
# upload), from /usr/bin/time: 10,000 files (the most a crash folder may hold) are packed, and
# 100,000 are refused at once ("A pasta do crash tem mais de 10000 arquivos; o launcher envia no
# máximo 10000.") instead of growing with the folder. Goal: the refusal costs no more than the
# listing of the first 11,024 entries (it stops there), and the packing at the cap stays well
# under 100 MiB.
# Then the crash dialog's listing (listar_crashes) of a crash root holding one folder of
# LIST_FILES files (default 300,000; the dump last made, so wherever the system lists it), beside
# `find` stopping at the folder's first dump in the same run. Goal: flat, as far from the
# folder's size as the peer.
#   bash bench/crash-files.sh [count...]      (default: 10000 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALA_TESTS=OFF >/dev/null
cmake --build build/bench --target morvala-crash-bench -j2 >/dev/null
bench=build/bench/src/crash/morvala-crash-bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
counts=("$@")
((${#counts[@]})) || counts=(10000 100000)
for count in "${counts[@]}"; do
  crash="$work/UECC-Windows-$count"
  mkdir -p "$crash"
  (cd "$crash" && seq -f "arquivo-%06g.log" 1 "$count" | xargs -n 2000 sh -c 'for f; do printf "linha %s\n" "$f" > "$f"; done' _)
  sync
  outcome=packed
  /usr/bin/time -f "%e %M" -o "$work/time" "$bench" "$crash" "$work/pacote.zip" \
    >/dev/null 2>"$work/erro" || outcome="refused: $(cat "$work/erro")"
  read -r seconds peak < "$work/time"
  printf '%7d files: %6.2f s, peak RSS %6.1f MiB (%s)\n' "$count" "$seconds" \
    "$(echo "$peak / 1024" | bc -l)" "$outcome"
  rm -rf "$crash" "$work/pacote.zip"
done

# The listing the crash dialog opens, over a folder of many files.
list_files=${LIST_FILES:-300000}
root="$work/Crashes"
crash="$root/UECC-Windows-MUITOS"
mkdir -p "$crash"
(cd "$crash" && seq -f "arquivo-%06g.log" 1 "$list_files" | xargs -n 2000 touch)
printf 'MDMP' > "$crash/UEMinidump.dmp"
sync
/usr/bin/time -f "%e %M" -o "$work/time" "$bench" --listar "$root" > "$work/listed"
read -r seconds peak < "$work/time"
printf 'listing %d files: %6.2f s, peak RSS %6.1f MiB (%s crash found)\n' "$list_files" \
  "$seconds" "$(echo "$peak / 1024" | bc -l)" "$(cat "$work/listed")"
/usr/bin/time -f "%e %M" -o "$work/time" find "$crash" -maxdepth 1 -name '*.dmp' -print -quit \
  > /dev/null
read -r seconds peak < "$work/time"
printf 'find, same folder:  %6.2f s, peak RSS %6.1f MiB\n' "$seconds" "$(echo "$peak / 1024" | bc -l)"
