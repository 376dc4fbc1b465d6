#!/usr/bin/env bash
# The launcher players run holds nothing of the demo: no demo address, no test CA, no demo
# update key, no automation, no way to be handed peer ports (MORVALA_PEER_PORTS). The demo
# launcher, built the same way, holds all of them (so the search itself is shown to find them).
#   release_check.sh <morvala> <morvala-demo> <test CA pem> <demo public key>
set -euo pipefail
release=$1 demo=$2 ca=$3 pub=$4
ca_line=$(sed -n 2p "$ca")            # the first line of the certificate's base64
pub_key=$(sed -n 2p "$pub")           # the key line of the minisign public key file
pub_b64=$(base64 -w0 "$pub")          # the key as the build setting carries it
fail=0
check() {  # check <binary> <expected: yes|no> <what> <text>
  if grep -qaF -- "$4" "$1"; then found=yes; else found=no; fi
  if [ "$found" != "$2" ]; then
    echo "FAIL: $(basename "$1") $( [ "$2" = yes ] && echo lacks || echo holds ) $3" >&2
    fail=1
  fi
}
for binary_expect in "$release:no" "$demo:yes"; do
  binary=${binary_expect%:*} expect=${binary_expect##*:}
  check "$binary" "$expect" "the demo site's address" "https://127.0.0.1:{porta:site}"
  check "$binary" "$expect" "the peer ports setting" "MORVALA_PEER_PORTS"
  check "$binary" "$expect" "the test CA" "$ca_line"
  check "$binary" "$expect" "the demo update key" "$pub_b64"
done
check "$release" no "the demo update key line" "$pub_key"
check "$release" no "a peer port name" "{porta:"
# The symbol tables are read whole first: `grep -q` ending a pipe early would fail `nm` under
# pipefail and turn a match into a miss.
release_symbols=$(nm -D "$release")
demo_symbols=$(nm -D "$demo")
if grep -q automation <<<"$release_symbols"; then
  echo "FAIL: $(basename "$release") can be driven by automation" >&2
  fail=1
fi
grep -q webkit_web_context_set_automation_allowed <<<"$demo_symbols" ||
  { echo "FAIL: the demo launcher cannot be driven by automation" >&2; fail=1; }
[ $fail -eq 0 ] && echo "ok: $(basename "$release") holds nothing of the demo"
exit $fail
