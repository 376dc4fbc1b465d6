#!/usr/bin/env bash
# The demo's road in the real window: the demo site with quick timings, the demo launcher
# started by WebKitWebDriver under Xvfb (window manager and session bus of its own), and
# demo_e2e.mjs clicking through it. Screenshots stay in <artifacts>.
#
#   demo_test.sh <demo build folder> <artifacts folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export DEMO_BUILD=$1
artifacts=$2

if [ -z "${MORVALA_DEMO_TEST_INNER:-}" ]; then
  export MORVALA_DEMO_TEST_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
fi

rm -rf "$artifacts"
mkdir -p "$artifacts"
export DEMO_DADOS
DEMO_DADOS=$(mktemp -d)
export WEBKIT_DISABLE_COMPOSITING_MODE=1
# The confirmation window presses "Confirmar" by itself and notes what it loaded.
export MORVALA_DEMO_CONFIRMAR="sozinho;registro:$artifacts/navegador.txt"
source "$here/../../demo/ambiente.sh"
source "$here/../window/windows.sh"
export MORVALA_DEMO_LAUNCHER=$DEMO_BUILD/morvala-demo

pids=()
# Ends what the test started (most of it has ended already) and keeps the test's own status.
cleanup() {
  local status=$?
  set +e
  for f in "$DEMO_DADOS"/pid-*; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  cp "$DEMO_DADOS/site.jsonl" "$artifacts/" 2>/dev/null
  rm -rf "$DEMO_DADOS"
  exit "$status"
}
trap cleanup EXIT

# Waits until <url> answers while process <pid> lives (20 s at most).
pronto() {  # pronto <what> <pid> <curl arguments...>
  local what=$1 pid=$2
  shift 2
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || { echo "$what ended before answering" >&2; return 1; }
    curl -s -o /dev/null --max-time 2 "$@" && return 0
    sleep 0.1
  done
  echo "$what did not answer in 20 s" >&2
  return 1
}

stat -c %s "$DEMO_BUILD/ArcaneMP-demo.zip" >"$DEMO_DADOS/tamanho-do-zip"
openbox >/dev/null 2>&1 &
pids+=($!)
# The demo's own ports (its site, its game server, the driver it once used) are held by a
# listener that never answers while the test runs, as a demo left open on this machine would:
# nothing of the test may reach them.
python3 -c '
import socket, time
held = []
for port in (27900, 27901, 27905):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        s.listen()
        held.append(s)
    except OSError:
        pass  # taken already: by a demo that is open
time.sleep(3600)' &
pids+=($!)
# The site on free ports, which it writes down once listening; the launcher gets them from
# MORVALA_PEER_PORTS. The demo's own 27900 and 27901 stay for the demo.
"$DEMO_BUILD/morvala-demo-site" --zip "$DEMO_BUILD/ArcaneMP-demo.zip" --porta 0 --porta-jogo 0 \
  --portas-em "$DEMO_DADOS/portas" \
  --posicao 3 --passo-fila-ms 1500 --conectar-ms 300 --pausa-download-ms 3000 --ritmo-download-ms 20 \
  --registro "$DEMO_DADOS/site.jsonl" --crashes "$DEMO_DADOS/crashes-recebidos" \
  --segredos "$DEMO_DADOS/segredos.txt" --danificar-cliente \
  >"$artifacts/site.log" 2>&1 &
site=$!
pids+=($site)
for _ in $(seq 200); do
  [ -s "$DEMO_DADOS/portas" ] && break
  kill -0 $site 2>/dev/null || { echo "the demo site ended (see $artifacts/site.log)" >&2; exit 1; }
  sleep 0.1
done
export MORVALA_PEER_PORTS
MORVALA_PEER_PORTS=$(cat "$DEMO_DADOS/portas")
site_port=$(sed -n 's/^site=\([0-9]*\),.*/\1/p' <<<"$MORVALA_PEER_PORTS")
[ -n "$site_port" ] || { echo "the demo site wrote no ports in 20 s" >&2; exit 1; }
pronto "the demo site (see $artifacts/site.log)" $site \
  --cacert "$here/../peers/ca/ca.pem" "https://127.0.0.1:$site_port/launcher/latest.json"
# Every news item links to a page of its own on the site (what "Ler no site" opens): HTML with
# the item's title, not an error.
curl -s --cacert "$here/../peers/ca/ca.pem" "https://127.0.0.1:$site_port/v0/noticias.json" \
  >"$artifacts/noticias.json"
python3 -c '
import json, sys
itens = json.load(open(sys.argv[1]))["noticias"]
assert itens, "no news"
for item in itens:
    print(item["url"] or "", item["titulo"], sep="\t")' "$artifacts/noticias.json" >"$artifacts/noticias.tsv"
while IFS=$'\t' read -r url titulo; do
  [ -n "$url" ] || { echo "the news item \"$titulo\" has no page" >&2; exit 1; }
  got=$(curl -s --cacert "$here/../peers/ca/ca.pem" -o "$artifacts/noticia.html" \
    -w '%{http_code} %{content_type}' "$url")
  [[ $got == "200 text/html"* ]] || { echo "$url answered $got" >&2; exit 1; }
  grep -qF "<h1" "$artifacts/noticia.html" && grep -qF "$titulo" "$artifacts/noticia.html" ||
    { echo "$url is not the page of \"$titulo\"" >&2; exit 1; }
done <"$artifacts/noticias.tsv"
start_webdriver "$artifacts/webdriver.log" || exit 1
pids+=($driver_pid)
node "$here/demo_e2e.mjs" "$driver_port" "$here/launcher_wrapper.sh" \
  "$artifacts" "$DEMO_DADOS/site.jsonl" "$DEMO_DADOS"

# No secret the road handled (the sign-in's challenge, state, code and verifier, the key, the
# tickets) is in the launcher's log or in the diagnostic it copied. A ticket reaches the game
# encoded, so its part before any "+" is searched for too.
log_folder="$DEMO_DADOS/local/Morvala"
cp "$log_folder"/morvala.log* "$artifacts/"
[ -s "$DEMO_DADOS/segredos.txt" ] || { echo "the demo site noted no secret" >&2; exit 1; }
leaked=0
while IFS= read -r secret; do
  for target in "$log_folder"/morvala.log* "$artifacts/diagnostico.txt"; do
    if grep -qF -e "$secret" -e "${secret%%+*}" "$target"; then
      echo "a secret of the road is in $target: $secret" >&2
      leaked=1
    fi
  done
done < "$DEMO_DADOS/segredos.txt"
exit "$leaked"
