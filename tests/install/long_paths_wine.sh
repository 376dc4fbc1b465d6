#!/usr/bin/env bash
# Under Wine, which has no 260-character limit of its own, what Windows would refuse: the client
# install of an entry whose path passes 260 characters, with Wine's file calls traced. Every such
# path the launcher hands the system (each goes through RtlDosPathNameToNtPathName_U_WithStatus,
# whatever Win32 call carries it) must be in the long form, "\\?\...", which Windows takes at any
# length; a plain one would fail there.
#   long_paths_wine.sh <cliente_test.exe>
set -euo pipefail
test_exe=$1
here=$(cd "$(dirname "$0")/../.." && pwd)

case_name=Instalador.AnEntryPastTwoHundredSixtyCharactersIsInstalledSwappedAndTakenAway
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
out=$(WINEDEBUG=trace+file "$here/cmake/wine-run.sh" "$test_exe" --gtest_filter="$case_name" \
  2>"$trace") || {
  echo "$out"
  grep -v ':trace:' "$trace" >&2 || true
  exit 1
}
echo "$out"
grep -q '^\[       OK \] Instalador' <<<"$out" || { echo "FAIL: the case did not run"; exit 1; }

# The paths handed to the system, as the trace writes them (backslashes doubled).
deep=$(grep -o 'RtlDosPathNameToNtPathName_U_WithStatus (L"[^"]*pasta-com-um-nome[^"]*"' "$trace" |
  sed 's/^[^"]*"//; s/"$//' || true)
count=$(grep -c . <<<"$deep" || true)
plain=$(grep -v '^\\\\\\\\?\\\\' <<<"$deep" || true)
echo "deep paths handed to the system: $count"
[ "$count" -gt 0 ] || { echo "FAIL: the trace holds no deep path"; exit 1; }
if [ -n "$plain" ]; then
  echo "FAIL: deep paths handed over in the plain form:"
  head -5 <<<"$plain"
  exit 1
fi
