#!/usr/bin/env bash
# Checks one Authenticode-signed executable as the build signs them: the signature verifies up to
# the authority <ca.pem>, with a SHA-256 digest, signed by "Morvala" and describing itself as
# "Morvala" with <address>; and the same file with one byte flipped no longer verifies.
#   check_signature.sh <file> <ca.pem> <address>
# MORVALA_OSSLSIGNCODE names the osslsigncode to use (default: the one on the PATH).
set -euo pipefail
file=$1
ca=$2
address=$3
tool=${MORVALA_OSSLSIGNCODE:-osslsigncode}
name=$(basename "$file")
fail() { echo "FAIL: $name: $*"; exit 1; }

said=$("$tool" verify -CAfile "$ca" -in "$file" 2>&1) || fail "does not verify: $said"
expect() {  # what (an extended regular expression, one line of the verification)
  grep -qE "$1" <<<"$said" || fail "the verification lacks /$1/: $said"
}
expect '^Signature verification: ok$'
expect '^Message digest algorithm *: SHA256'
expect 'Subject: /CN=Morvala/O=Morvala$'
expect "^[[:space:]]*Text description: Morvala\$"
expect "^[[:space:]]*URL description: ${address//./\\.}\$"

# One byte flipped in the middle of the signed content (the signature sits at the end).
flipped=$(mktemp)
trap 'rm -f "$flipped"' EXIT
cp "$file" "$flipped"
middle=$(($(stat -c %s "$file") / 2))
byte=$(od -An -tu1 -j "$middle" -N1 "$file" | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 0xff)))" | dd of="$flipped" bs=1 seek="$middle" conv=notrunc status=none
cmp -s "$file" "$flipped" && fail "the byte was not flipped"
! "$tool" verify -CAfile "$ca" -in "$flipped" >/dev/null 2>&1 ||
  fail "still verifies with byte $middle flipped"
echo "ok: $name is signed by Morvala (SHA-256, $address) and fails with one byte flipped"
