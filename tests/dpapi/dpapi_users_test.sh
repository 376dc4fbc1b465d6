#!/usr/bin/env bash
# A conta.dat made by one Windows user, copied to another user: the other user's launcher cannot
# open it, deletes it and is signed out. Two Wine prefixes stand for the two users.
#
# Wine's DPAPI protects with a key that is not the user's, so under Wine the copied blob opens in
# the second prefix too; the test then reports itself skipped (exit 77) with that reason, and
# passes only where DPAPI binds the blob to the user, as on Windows.
#   dpapi_users_test.sh <morvala-dpapi-probe.exe>
set -euo pipefail
probe=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
run="$here/cmake/wine-run.sh"
first=${MORVALA_WINEPREFIX:-$here/build/wine}
second="$here/build/wine-outro-usuario"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

MORVALA_WINEPREFIX=$first "$run" "$probe" salvar "$folder" lk_chave-de-ana
[ -s "$folder/conta.dat" ] || { echo "FAIL: no conta.dat saved"; exit 1; }
same=$(MORVALA_WINEPREFIX=$first "$run" "$probe" carregar "$folder" | tr -d '\r')
[ "$same" = $'lk_chave-de-ana\narquivo' ] || { echo "FAIL: the same user could not open it: $same"; exit 1; }

other=$(MORVALA_WINEPREFIX=$second "$run" "$probe" carregar "$folder" | tr -d '\r')
if [ "$other" = $'lk_chave-de-ana\narquivo' ]; then
  echo "SKIP: this DPAPI (Wine's) opens another user's blob; the case needs Windows users"
  exit 77
fi
[ "$other" = $'nada\nsem arquivo' ] || { echo "FAIL: the other user got: $other"; exit 1; }
echo "ok: the other user's launcher is signed out and the foreign conta.dat is gone"
