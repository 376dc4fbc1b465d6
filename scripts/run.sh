#!/usr/bin/env bash
# The demo: builds the demo site and the demo launcher and starts both, so the whole road (sign
# in, queue, slot, client install, game, news, status, crash report) runs on this machine. Where
# there is no screen it runs on a hidden X display (Xvfb) and says how to see it. Options after
# the command go to the demo site (for example --atualizacao, --recusar-login,
# --derrubar-ao-vivo, --cortar-download; --help lists them); --parar stops a demo that is running.
# The demo keeps its files in build/demo-dados (delete it to start over), the running site's pid
# among them (site.pid): a second start while one runs says so and starts nothing.
#
# For the demo's own test: DEMO_BUILD names a demo build folder already made (nothing is installed
# or built), DEMO_DADOS another data folder, MORVALA_DEMO_LAUNCHER what to start as the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
dados=${DEMO_DADOS:-$PWD/build/demo-dados}

uso() {
  cat <<'USO'
scripts/run.sh: the Morvala demo on this machine (the demo site and the demo launcher).

  bash scripts/run.sh [site options]   install what is missing, build, start the demo
  bash scripts/run.sh --parar          stop the demo that is running
  bash scripts/run.sh --help           this text

The demo keeps its files in build/demo-dados; delete it to start over.

Site options:
USO
  cat demo/site/opcoes.txt
}

# The pid of the demo site that is running, from the data folder (nothing when none runs: no
# file, or its process ended or is another program).
site_rodando() {
  local pid
  pid=$(cat "$dados/site.pid" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == */morvala-demo-site ]] || return 1
  echo "$pid"
}

for a in "$@"; do
  case "$a" in
    --help | -h)
      uso
      exit 0
      ;;
  esac
done

if [ "${1:-}" = --parar ]; then
  if ! site=$(site_rodando); then
    echo "No demo is running." >&2
    exit 0
  fi
  # The run.sh that started it stops its site and its launcher when told to end.
  dono=$(cat "$dados/demo.pid" 2>/dev/null || true)
  if [[ $dono =~ ^[0-9]+$ ]] && tr '\0' ' ' <"/proc/$dono/cmdline" 2>/dev/null | grep -q 'run\.sh'; then
    kill "$dono" 2>/dev/null || true
  fi
  for i in $(seq 100); do
    kill -0 "$site" 2>/dev/null || break
    [ "$i" -ne 50 ] || kill "$site" 2>/dev/null || true  # its run.sh did not stop it: 5 s on
    sleep 0.1
  done
  if kill -0 "$site" 2>/dev/null; then
    echo "The demo site (pid $site) did not stop." >&2
    exit 1
  fi
  echo "The demo stopped (site pid $site)." >&2
  exit 0
fi

if site=$(site_rodando); then
  echo "the demo is already running (pid $site); stop it with Ctrl+C there, or run" \
    "scripts/run.sh --parar" >&2
  exit 1
fi

if [ -z "${MORVALA_DEMO_INNER:-}" ]; then
  if [ -z "${DEMO_BUILD:-}" ]; then
    bash scripts/install-deps.sh
    cmake --preset debug >/dev/null
    cmake --build --preset debug --target demo-all
  fi
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    export MORVALA_DEMO_INNER=1 MORVALA_DEMO_OCULTO=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
  fi
fi
export DEMO_BUILD=${DEMO_BUILD:-$PWD/build/debug/demo}
export DEMO_DADOS=$dados
source demo/ambiente.sh

# The site writes the ports it listens on (the demo's own 27900 and 27901, unless --porta says
# otherwise) once it listens: that, not an answer on the port, says this site started.
rm -f "$DEMO_DADOS/portas"
"$DEMO_BUILD/morvala-demo-site" --zip "$DEMO_BUILD/ArcaneMP-demo.zip" \
  --instalador "$DEMO_BUILD/atualizacao/Morvala_0.6.0_demo.sh" \
  --crashes "$DEMO_DADOS/crashes-recebidos" --registro "$DEMO_DADOS/site.jsonl" \
  --portas-em "$DEMO_DADOS/portas" "$@" &
site=$!
launcher=""
echo "$site" >"$DEMO_DADOS/site.pid"
echo "$$" >"$DEMO_DADOS/demo.pid"
parar() {
  [ -z "$launcher" ] || kill "$launcher" 2>/dev/null || true
  kill "$site" 2>/dev/null || true
  wait "$site" 2>/dev/null || true
  rm -f "$DEMO_DADOS/site.pid" "$DEMO_DADOS/demo.pid"
}
trap parar EXIT
trap 'exit 130' INT
trap 'exit 0' TERM  # scripts/run.sh --parar
for _ in $(seq 100); do
  [ -s "$DEMO_DADOS/portas" ] && break
  kill -0 "$site" 2>/dev/null ||
    { echo "The demo site did not start (is its port taken by another program?)." >&2; exit 1; }
  sleep 0.1
done
[ -s "$DEMO_DADOS/portas" ] || { echo "The demo site did not start in 10 s." >&2; exit 1; }
# The ports handed to the demo launcher ("site=N,jogo=N").
export MORVALA_PEER_PORTS
MORVALA_PEER_PORTS=$(cat "$DEMO_DADOS/portas")
porta=$(sed -n 's/^site=\([0-9]*\),.*/\1/p' <<<"$MORVALA_PEER_PORTS")
echo "Demo site at https://127.0.0.1:$porta (what it receives: $DEMO_DADOS/site.jsonl)." >&2
if [ -n "${MORVALA_DEMO_OCULTO:-}" ]; then
  cat >&2 <<VER
No screen here: the demo runs on a hidden X display ($DISPLAY), with nothing on screen. To see it:
  a screenshot:  DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY import -window root demo.png
  live, by VNC:  x11vnc -display $DISPLAY -auth $XAUTHORITY -localhost -forever -nopw &
                 (apt-get install x11vnc), then a VNC viewer on localhost:5900 (from another
                 machine: ssh -L 5900:localhost:5900 to this one first)
VER
fi
lancar() {
  "${MORVALA_DEMO_LAUNCHER:-$DEMO_BUILD/morvala-demo}" &
  launcher=$!
  wait "$launcher" || true
  launcher=""
}
lancar
# The launcher ends when the player is in the game; the demo site stays until Ctrl+C, so the
# game (the demo loader) keeps its server, and the launcher can start again against it.
if [ -t 0 ]; then
  echo "The launcher ended; the demo site keeps running. Enter starts the launcher again;" \
    "Ctrl+C (or scripts/run.sh --parar) stops the demo." >&2
  while kill -0 "$site" 2>/dev/null; do
    status=0
    read -r -t 1 _ || status=$?
    if [ "$status" -eq 0 ]; then
      lancar
      echo "The launcher ended. Enter starts it again; Ctrl+C stops the demo." >&2
    elif [ "$status" -le 128 ]; then
      break  # the terminal's input ended
    fi
  done
else
  echo "The launcher ended. The demo site keeps running until Ctrl+C (or scripts/run.sh" \
    "--parar)." >&2
fi
wait "$site" || true
