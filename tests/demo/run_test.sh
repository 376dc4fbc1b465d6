#!/usr/bin/env bash
# scripts/run.sh itself, on a machine without a screen: --help, the hidden display and how to see
# it, a second start while the demo runs, --parar. The demo site is the real one (on free ports);
# the launcher is a stand-in that waits, since what is checked here is the command around it.
#   run_test.sh <demo build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
run="$here/../../scripts/run.sh"
export DEMO_BUILD=$1
export DEMO_DADOS
DEMO_DADOS=$(mktemp -d)
work=$(mktemp -d)
unset DISPLAY WAYLAND_DISPLAY MORVALA_DEMO_INNER MORVALA_DEMO_OCULTO
cat >"$work/launcher" <<'STUB'
#!/bin/sh
echo $$ >"$DEMO_DADOS/launcher-de-teste.pid"
exec sleep 600
STUB
chmod +x "$work/launcher"
export MORVALA_DEMO_LAUNCHER=$work/launcher

first="" stranger=""
cleanup() {
  local status=$?
  set +e
  for f in "$DEMO_DADOS"/site.pid "$DEMO_DADOS"/launcher-de-teste.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null
  done
  [ -n "$first" ] && kill "$first" 2>/dev/null
  [ -n "$stranger" ] && kill "$stranger" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$DEMO_DADOS" "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.log; do echo "--- $f" >&2; cat "$f" >&2; done; exit 1; }
wait_for() {  # wait_for <seconds> <command...>
  local until=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.1
  done
}

# --help: the command's own use and every site option, exit 0, nothing started.
help_status=0
bash "$run" --help >"$work/help.log" 2>&1 </dev/null || help_status=$?
[ "$help_status" -eq 0 ] || fail "--help exited with $help_status"
for text in "--parar" "--atualizacao" "--recusar-login" "--porta N"; do
  grep -qF -- "$text" "$work/help.log" || fail "--help does not list $text"
done
! grep -qi "did not start" "$work/help.log" || fail "--help tried to start the demo"
echo "ok: --help lists the command and the site's options and exits 0"

# A pid file left by another program (here a sleep that lives on) does not count as a demo.
sleep 600 &
stranger=$!
echo "$stranger" >"$DEMO_DADOS/site.pid"

# The first start, with no screen: a hidden display, and the way to see it.
bash "$run" --porta 0 --porta-jogo 0 </dev/null >"$work/first.log" 2>&1 &
first=$!
site_up() {
  local pid
  pid=$(cat "$DEMO_DADOS/site.pid" 2>/dev/null) && [ "$pid" != "$stranger" ] &&
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == */morvala-demo-site ]] &&
    [ -s "$DEMO_DADOS/launcher-de-teste.pid" ]
}
wait_for 60 site_up || fail "the first start did not start the site and the launcher"
site=$(cat "$DEMO_DADOS/site.pid")
grep -q "^No screen here: the demo runs on a hidden X display" "$work/first.log" ||
  fail "no word about the hidden display"
shot=$(sed -n 's/^  a screenshot:  //p' "$work/first.log")
[ -n "$shot" ] || fail "no screenshot line"
# The line as given, run from another shell, shows the demo's display.
(cd "$work" && env -i PATH="$PATH" bash -c "$shot") || fail "the screenshot line failed: $shot"
[ "$(identify -format '%wx%h' "$work/demo.png")" = 1280x800 ] || fail "the screenshot is not the display"
grep -q "x11vnc -display :[0-9]* -auth " "$work/first.log" || fail "no VNC line"
echo "ok: without a screen it says so, and its screenshot line shows the hidden display"

# A second start while the first runs: says so, names the running site, starts nothing.
second=0
timeout 20 bash "$run" --porta 0 --porta-jogo 0 </dev/null >"$work/second.log" 2>&1 || second=$?
[ "$second" -eq 1 ] || fail "the second start exited with $second"
grep -qF "the demo is already running (pid $site); stop it with Ctrl+C there, or run scripts/run.sh --parar" \
  "$work/second.log" || fail "the second start did not say the demo runs"
[ "$(cat "$DEMO_DADOS/site.pid")" = "$site" ] || fail "the second start replaced the pid file"
kill -0 "$site" 2>/dev/null || fail "the first site is gone"
echo "ok: a second start names the running demo's pid and how to stop it, and starts nothing"

# --parar: the first start ends with its site and its launcher.
launcher=$(cat "$DEMO_DADOS/launcher-de-teste.pid")
bash "$run" --parar </dev/null >"$work/parar.log" 2>&1 || fail "--parar failed"
grep -qF "The demo stopped (site pid $site)." "$work/parar.log" || fail "--parar did not say so"
gone() { ! kill -0 "$1" 2>/dev/null; }
wait_for 10 gone "$first" || fail "the first start did not end"
first_status=0
wait "$first" || first_status=$?
first=""
[ "$first_status" -eq 0 ] || fail "the stopped demo's run.sh exited with $first_status"
gone "$site" || fail "the site still runs"
wait_for 5 gone "$launcher" || fail "the launcher still runs"
[ ! -e "$DEMO_DADOS/site.pid" ] || fail "the pid file stayed"
bash "$run" --parar </dev/null >"$work/parar2.log" 2>&1 || fail "a second --parar failed"
grep -qF "No demo is running." "$work/parar2.log" || fail "a second --parar did not say none runs"
echo "ok: --parar stops the site and the launcher of the running demo"
echo "1 passed, 0 failed"
