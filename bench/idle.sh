#!/usr/bin/env bash
# CPU of a window left alone: the launcher against the engine's own minimal browser window
# (MiniBrowser from the WebKitGTK package) on a trivial page and on the launcher's own page, in
# the same run under Xvfb with a window manager (so the window has the focus, as
# when the player last clicked it).
#
# Each window is started, left WARMUP seconds (default 12) to settle, then its CPU time is read
# over SECONDS_IDLE seconds (default 30) four ways: visible with the focus; the same, left alone
# past the minute after which the launcher's scene rests (REST seconds after the focus was given,
# default 76: the minute and the longest rise of a spark); visible behind another window that has
# the focus; and unmapped (hidden, as during a game). Figures are percent
# of one core: user and system time of the process and all its descendants (the web processes),
# from /proc, so other work on the machine does not count against them.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/window/windows.sh  # window searches that bear with windows vanishing
warmup=${WARMUP:-12}
seconds=${SECONDS_IDLE:-30}
rest=${REST:-76}

if [ -z "${MORVALA_BENCH_INNER:-}" ]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALA_TESTS=OFF \
        -DMORVALA_TRACE_COMMANDS=ON >/dev/null
  cmake --build build/bench --target morvala >/dev/null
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
# The launcher's page over loopback HTTP, so that its modules run (the engine refuses them from
# file://); with no bridge the page shows its start-up error, the scene moving behind it.
# On a free port: the server binds port 0 and says which it got.
served=$(mktemp)
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "${MORVALA_PAGE:-ui}" >"$served" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\).*/\1/p' "$served")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the page's HTTP server did not start" >&2; cat "$served" >&2; kill $server; exit 1; }

openbox >/dev/null 2>&1 &
wm=$!
# A plain window to take the focus away from the measured one.
xmessage -geometry 200x100+0+0 -title cobertura 'cobertura' >/dev/null 2>&1 &
cover=$!
trap 'kill $wm $cover $server 2>/dev/null || true; rm -rf "$page" "$served" "$LOCALAPPDATA"' EXIT
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.1; done
cover_win=$(find_window 60 --class xmessage || true)
[ -n "$cover_win" ] || { echo "the covering window did not start" >&2; exit 1; }

# Clock ticks of user and system time of a process and all its descendants.
tree_ticks() {
  local pids=$1 all=$1 next
  while [ -n "$pids" ]; do
    next=$(for p in $pids; do pgrep -P "$p" || true; done | xargs)
    all="$all $next"
    pids=$next
  done
  local total=0 t
  for p in $all; do
    # fields 14 and 15 after the command name, which may hold spaces
    t=$(sed 's/^.*) //' "/proc/$p/stat" 2>/dev/null | awk '{print $12 + $13}' || true)
    total=$((total + ${t:-0}))
  done
  echo "$total"
}

# Percent of one core over $seconds.
cpu_over() {
  local before after
  before=$(tree_ticks "$1")
  sleep "$seconds"
  after=$(tree_ticks "$1")
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
    'BEGIN { printf "%.1f", 100 * t / hz / s }'
}

measure() {  # measure <name> <window-title regexp> <command...>
  local name=$1 title=$2; shift 2
  "$@" >/dev/null 2>&1 &
  local pid=$! win=""
  win=$(find_window 120 --onlyvisible --name "$title") || { echo "no window: $name" >&2; exit 1; }
  sleep "$warmup"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  local focused alone unfocused hidden
  focused=$(cpu_over "$pid")
  sleep $((rest > seconds ? rest - seconds : 0))
  alone=$(cpu_over "$pid")
  xdotool windowraise "$cover_win" windowactivate --sync "$cover_win" 2>/dev/null || true
  unfocused=$(cpu_over "$pid")
  xdotool windowunmap --sync "$win"
  hidden=$(cpu_over "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  printf '%-26s %16s %16s %16s %12s\n' "$name" "$focused" "$alone" "$unfocused" "$hidden"
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
printf 'CPU over %s s after %s s of start, %% of one core (load average at start: %s)\n' \
  "$seconds" "$warmup" "$load"
printf '%-26s %16s %16s %16s %12s\n' "program" "visible, focus" "focus, alone" "visible, behind" "hidden"
if [ -z "${ONLY_LAUNCHER:-}" ]; then
  measure "MiniBrowser, trivial page" 'Morvala|MiniBrowser' "$minibrowser" "file://$page"
  until curl -sf -o /dev/null "http://127.0.0.1:$port/index.html"; do sleep 0.1; done
  measure "MiniBrowser, launcher page" 'Morvala|MiniBrowser' "$minibrowser" "http://127.0.0.1:$port/index.html"
fi
measure launcher '^Morvala$' "$launcher"
