#!/usr/bin/env bash
# The demo: builds the demo site and the demo launcher and starts both, so the whole road (sign
# in, queue, slot, client install, game, news, status, crash report) runs on this machine. Where
# there is no screen it runs under Xvfb. Options after the command go to the demo site (for
# example --atualizacao, --recusar-login, --derrubar-ao-vivo, --cortar-download; --help lists
# them). The demo keeps its files in build/demo-dados (delete it to start over).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${MORVALA_DEMO_INNER:-}" ]; then
  bash scripts/install-deps.sh
  cmake --preset debug >/dev/null
  cmake --build --preset debug --target demo-all
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No screen found: running the demo under Xvfb." >&2
    export MORVALA_DEMO_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
  fi
fi
export DEMO_BUILD=$PWD/build/debug/demo
export DEMO_DADOS=$PWD/build/demo-dados
# The demo's own ports: the site's and the game server's, handed to the demo launcher.
export MORVALA_PEER_PORTS=site=27900,jogo=27901
source demo/ambiente.sh

"$DEMO_BUILD/morvala-demo-site" --zip "$DEMO_BUILD/ArcaneMP-demo.zip" \
  --instalador "$DEMO_BUILD/atualizacao/Morvala_0.6.0_demo.sh" \
  --crashes "$DEMO_DADOS/crashes-recebidos" --registro "$DEMO_DADOS/site.jsonl" "$@" &
site=$!
trap 'kill $site 2>/dev/null || true' EXIT
# Ready when it answers (a few tenths of a second), gone when its port is taken.
for _ in $(seq 100); do
  kill -0 $site 2>/dev/null || { echo "the demo site did not start" >&2; exit 1; }
  curl -s -o /dev/null --max-time 2 --cacert tests/peers/ca/ca.pem \
    https://127.0.0.1:27900/launcher/latest.json && break
  sleep 0.1
done
echo "Demo site at https://127.0.0.1:27900 (what it receives: $DEMO_DADOS/site.jsonl)." >&2
"$DEMO_BUILD/morvala-demo" || true
# The launcher ends when the player is in the game; the demo site stays until Ctrl+C, so the
# game (the demo loader) keeps its server.
echo "The launcher ended. The demo site keeps running until Ctrl+C." >&2
wait $site
