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
# Whole or not at all: the test reads the file as soon as it appears.
echo "$code" > "$DEMO_DADOS/.saida-$rodada"
mv "$DEMO_DADOS/.saida-$rodada" "$DEMO_DADOS/saida-$rodada"
