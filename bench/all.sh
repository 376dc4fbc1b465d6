#!/usr/bin/env bash
# Every benchmark in one go, ending with one table: figure, ours, peer, ratio, goal. Each
# benchmark's own report is kept in OUT (default build/bench-all) and printed as it comes.
#
#   bash bench/all.sh                 all of them
#   SKIP="install fila" bash bench/all.sh
#
# The figures are those of the benchmarks themselves (see each script); the machine's load
# average at the start is printed beside the table, since the wall-time figures depend on it.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${OUT:-build/bench-all}
mkdir -p "$out"
skip=" ${SKIP:-} "
load=$(cut -d' ' -f1-3 /proc/loadavg)

run() {  # run <name> <command...>: its report into $out/<name>.txt, unless skipped
  local name=$1; shift
  if [[ "$skip" == *" $name "* ]]; then
    : > "$out/$name.txt"
    return
  fi
  echo "== $name"
  "$@" 2>"$out/$name.err" | tee "$out/$name.txt" || echo "$name failed (see $out/$name.err)" >&2
}

run startup bash bench/startup.sh
run idle bash bench/idle.sh
run crash bash bench/crash.sh
run install bash bench/install.sh 235
run repair bash bench/repair.sh 235
run status bash bench/status.sh
run fila bash bench/fila.sh
run fila-frota bash bench/fila-frota.sh

row() { printf '%-40s %12s %12s %8s %s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }
field() {  # field <file> <awk pattern> <field number>
  awk "$2 { print \$$3; exit }" "$out/$1.txt"
}

echo
echo "Summary (load average at start: $load)"
row "figure" "ours" "peer" "ratio" "goal"

w_l=$(field startup '/^launcher /' 2); w_m=$(field startup '/^MiniBrowser /' 2)
i_l=$(field startup '/^launcher /' 3)
m_l=$(field startup '/^launcher /' 4); m_m=$(field startup '/^MiniBrowser /' 4)
if [ -n "$w_l" ]; then
  row "start → window mapped (ms, MiniBrowser)" "$w_l" "$w_m" "$(ratio "$w_l" "$w_m")" "≤ 1.0"
  row "start → info answered (ms, own window)" "$i_l" "$w_l" "$(ratio "$i_l" "$w_l")" "≤ 1.2"
  row "PSS after 3 s (MiB, MiniBrowser trivial)" "$m_l" "$m_m" "+$((m_l - m_m))" "≤ +10 MiB"
fi

i_f=$(field idle '/^launcher /' 2); i_a=$(field idle '/^launcher /' 3)
i_b=$(field idle '/^launcher /' 4); i_h=$(field idle '/^launcher /' 5)
p_f=$(field idle '/^MiniBrowser, launcher page/' 4)
p_a=$(field idle '/^MiniBrowser, launcher page/' 5)
t_f=$(field idle '/^MiniBrowser, trivial page/' 4)
if [ -n "$i_f" ]; then
  row "idle CPU, focused (% core, MB own page)" "$i_f" "$p_f" "$(ratio "$i_f" "$p_f")" "≤ 5"
  row "idle CPU, focused, left alone (% core)" "$i_a" "$p_a" "$(ratio "$i_a" "$p_a")" "≤ 5"
  row "idle CPU, behind (% core, MB trivial)" "$i_b" "$t_f" "-" "≤ 5"
  row "idle CPU, hidden (% core)" "$i_h" "-" "-" "≈ 0"
fi

c_l=$(field crash '$1 == "morvala"' 3)
c_z=$(field crash '$1 == "zip"' 4)
[ -n "$c_l" ] && row "crash packing (CPU s, zip -r)" "$c_l" "$c_z" "$(ratio "$c_l" "$c_z")" "≤ 1.0"

n_l=$(field install '$1 == "235"' 3)
n_t=$(field install '$1 == "235"' 4)
[ -n "$n_l" ] && row "install 235 MiB (s, curl+sha256sum+unzip)" "$n_l" "$n_t" "$(ratio "$n_l" "$n_t")" "≤ 1.0 (was ~0.6)"

r_v=$(field repair '/^check s /' 3)
r_s=$(field repair '/^check s /' 7)
r_b=$(field repair '/^repair bytes /' 3)
r_c=$(field repair '/^repair bytes /' 8)
r_g=$(awk '/^repair bytes / { gsub(/\)/, "", $NF); print $NF; exit }' "$out/repair.txt")
r_z=$(field repair '/^repair bytes \/ zip/' 5)
r_t=$(field repair '/^repair s \(60/' 5)
r_i=$(field repair '/^repair s \(60/' 9)
r_m=$(field repair '/^peak RSS KiB/' 7)
if [ -n "$r_v" ]; then
  row "client check (s, sha256sum -c)" "$r_v" "$r_s" "$(ratio "$r_v" "$r_s")" "≤ 0.7"
  row "repair bytes (damaged compressed)" "$r_b" "$r_c" "$(ratio "$r_b" "$r_c")" "≤ $r_g bytes"
  row "repair bytes / whole zip" "$r_z" "-" "-" "-"
  row "repair (s, reinstall, 60 MB/s host)" "$r_t" "$r_i" "$(ratio "$r_t" "$r_i")" "≤ 0.1"
  row "repair peak RSS (KiB)" "$r_m" "-" "-" "≤ 32768"
fi

s_l=$(field status '/^launcher status_servidor/' 3)
s_s=$(field status '/^slower of the two/' 5)
s_r=$(field status '/^ratio launcher/' 8)
[ -n "$s_l" ] && row "status (ms, slower of probe and list)" "$s_l" "$s_s" "$s_r" "≤ 1.05"

f_c=$(field fila '/follower.s cost/' 3)
[ -n "$f_c" ] && row "idle live queue (% core)" "$f_c" "-" "-" "< 0.2"

frota() {  # frota <figure's first words>: the fleet report's figure on that line
  awk -v f="$1" 'index($0, f) == 3 { print; exit }' "$out/fila-frota.txt" |
    sed -E 's/^ +//; s/ {2,}/|/g' | cut -d'|' -f2
}
if [ -s "$out/fila-frota.txt" ]; then
  row "fleet at rest, N followers (% core)" "$(frota 'at rest: followers')" "-" "-" "< 5"
  row "fleet at rest, per follower (KiB)" "$(frota 'at rest: memory')" "-" "-" "< 64"
  row "push wave: connections tried per wave" "$(frota 'push wave: live connections tried per wave, most')" "-" "-" "0"
  row "push in a connection's gap (ms)" "$(frota "push in a connection's gap" | tr -d ' ms')" "-" "-" "<= 1000"
  row "restart: live connections tried / s" "$(frota 'restart: live connections tried in')" "-" "-" "<= N/4"
  row "restart: /api/fila reads / s" "$(frota 'restart: /api/fila reads sent')" "-" "-" "<= N/4"
  row "restart: all N back (s)" "$(frota 'restart: until all N')" "-" "-" "<= 11"
fi
exit 0
