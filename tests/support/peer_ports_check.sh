#!/usr/bin/env bash
# Only peer launchers can be handed peer ports: the launcher players run and plain
# morvala-headless hold neither the setting's name nor a port name, and a peer launcher, built
# the same way, holds both (so the search itself is shown to find them).
#   peer_ports_check.sh <peer launcher> <binary that must lack them>...
set -euo pipefail
peer=$1
shift
fail=0
for text in MORVALA_PEER_PORTS '{porta:'; do
  grep -qaF -- "$text" "$peer" || { echo "FAIL: $(basename "$peer") lacks $text" >&2; fail=1; }
  for binary in "$@"; do
    if grep -qaF -- "$text" "$binary"; then
      echo "FAIL: $(basename "$binary") holds $text" >&2
      fail=1
    fi
  done
done
[ $fail -eq 0 ] && echo "ok: only $(basename "$peer") of these can be handed peer ports"
exit $fail
