#!/usr/bin/env bash
# Start-up time and memory of the launcher against the engine's own minimal browser window
# (MiniBrowser from the WebKitGTK package), measured in the same run under Xvfb.
#
# Figures: milliseconds from process start to the window being mapped, and for the launcher to
# `info` answered to the page; memory as the proportional set size (PSS) of the process and its
# web processes, a few seconds after start. Median of RUNS runs (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}

if [ -z "${MORVALA_BENCH_INNER:-}" ]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALA_TESTS=OFF \
        -DMORVALA_TRACE_COMMANDS=ON >/dev/null
  cmake --build build/bench >/dev/null
  export MORVALA_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
fi

launcher=${MORVALA_LAUNCHER:-build/bench/src/shell/morvala}
minibrowser=$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser | head -1)
export LOCALAPPDATA=$(mktemp -d)
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export NO_AT_BRIDGE=1  # no accessibility bus: its daemon only adds noise to the figures
page=$(mktemp --suffix=.html)
printf '<!doctype html><title>Morvala</title><p>Morvala · launcher</p>' > "$page"

now_us() { date +%s%6N; }

# PSS in KiB of a process and all its descendants.
tree_pss() {
  local pids=$1 all=$1 next
  while [ -n "$pids" ]; do
    next=$(for p in $pids; do pgrep -P "$p" || true; done | xargs)
    all="$all $next"
    pids=$next
  done
  local total=0 kb
  for p in $all; do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {  # measure <name> <window-title regexp> <command...>
  local name=$1 title=$2; shift 2
  local maps=() infos=() mems=() log
  for ((i = 0; i < runs; i++)); do
    log=$(mktemp)
    local start; start=$(now_us)
    "$@" 2>"$log" >/dev/null &
    local pid=$!
    until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do sleep 0.02; done
    maps+=($((($(now_us) - start) / 1000)))
    if [ "$name" = launcher ]; then
      for _ in $(seq 1200); do grep -q 'answered info' "$log" && break; sleep 0.05; done
      local at; at=$(awk '/answered info/ {print $4; exit}' "$log")
      [ -n "$at" ] && infos+=($(((at - start) / 1000)))
    fi
    sleep 3
    mems+=($(tree_pss "$pid"))
    kill "$pid"; wait "$pid" 2>/dev/null || true
    rm -f "$log"
  done
  local info="-"
  [ ${#infos[@]} -gt 0 ] && info=$(printf '%s\n' "${infos[@]}" | median)
  printf '%-12s %14s %14s %12s\n' "$name" "$(printf '%s\n' "${maps[@]}" | median)" "$info" \
    "$(( $(printf '%s\n' "${mems[@]}" | median) / 1024 ))"
}

printf '%-12s %14s %14s %12s\n' "program" "window (ms)" "info (ms)" "PSS (MiB)"
measure launcher '^Morvala$' "$launcher"
measure MiniBrowser 'Morvala|MiniBrowser' "$minibrowser" "file://$page"
rm -f "$page"
