#!/usr/bin/env bash
# Started by WebKitWebDriver as "the browser": runs the demo launcher with the driver's
# arguments and records how it ended in $DEMO_DADOS/saida-<run> (the run from --rodada=N).
rodada=0
args=()
for a in "$@"; do
  case "$a" in
    --rodada=*) rodada=${a#--rodada=} ;;
    *) args+=("$a") ;;
  esac
done
"$MORVALA_DEMO_LAUNCHER" "${args[@]}" &
launcher=$!
echo "$launcher" > "$DEMO_DADOS/pid-$rodada"
trap 'kill "$launcher" 2>/dev/null' TERM INT
wait "$launcher"
code=$?
wait "$launcher" 2>/dev/null && code=$?
echo "$code" > "$DEMO_DADOS/saida-$rodada"
