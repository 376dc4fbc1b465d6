#!/usr/bin/env bash
# The build's signing step, cmake/authenticode-sign.sh, on copies of a small unsigned Windows
# program, with a throw-away authority, code-signing certificate and time-stamp authority of its
# own (a stand-in on loopback answering with `openssl ts`):
#   sign_test.sh <unsigned.exe>
# MORVALA_OSSLSIGNCODE names the osslsigncode to use (default: the one on the PATH).
set -euo pipefail
unsigned=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
sign="$here/cmake/authenticode-sign.sh"
check="$here/tests/signing/check_signature.sh"
tool=${MORVALA_OSSLSIGNCODE:-osslsigncode}
address=https://morvala.com.br

work=$(mktemp -d)
tsa_pid=""
cleanup() {
  [ -n "$tsa_pid" ] && kill "$tsa_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
passed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }

# The identity the build would be given, and from the same authority a certificate that expires
# tomorrow and the time-stamp authority's.
id="$work/id"
bash "$here/tests/signing/make-test-certificate.sh" "$id"
issue() {  # name subject days extensions...
  local name=$1 subject=$2 days=$3
  shift 3
  openssl req -newkey rsa:2048 -nodes -keyout "$id/$name.key" -out "$id/$name.csr" \
    -subj "$subject" 2>/dev/null
  printf '%s\n' "$@" >"$id/$name.ext"
  openssl x509 -req -in "$id/$name.csr" -CA "$id/ca.pem" -CAkey "$id/ca.key" -CAcreateserial \
    -days "$days" -extfile "$id/$name.ext" -out "$id/$name.pem" 2>/dev/null
}
issue curto /CN=Morvala/O=Morvala 1 keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning
openssl pkcs12 -export -inkey "$id/curto.key" -in "$id/curto.pem" -certfile "$id/ca.pem" \
  -passout "file:$id/senha.txt" -out "$id/curto.p12"
issue tsa "/CN=Morvala Test TSA" 30 keyUsage=critical,digitalSignature \
  extendedKeyUsage=critical,timeStamping
echo 01 >"$id/tsa.serial"
cat >"$id/tsa.cnf" <<CNF
[ tsa ]
default_tsa = autoridade
[ autoridade ]
serial = $id/tsa.serial
signer_cert = $id/tsa.pem
signer_key = $id/tsa.key
certs = $id/ca.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
CNF
mkdir "$work/tsa"
exec 8> >(exec python3 "$here/tests/signing/tsa_standin.py" "$id/tsa.cnf" "$work/tsa/porta")
tsa_pid=$!
for _ in $(seq 100); do [ -s "$work/tsa/porta" ] && break; sleep 0.1; done
[ -s "$work/tsa/porta" ] || fail "the time-stamp authority did not start"
tsa="http://127.0.0.1:$(cat "$work/tsa/porta")"

export MORVALA_SIGN_TOOL=$tool MORVALA_SIGN_PKCS12=$id/morvala.p12
export MORVALA_SIGN_PASSWORD_FILE=$id/senha.txt MORVALA_SIGN_NAME=Morvala MORVALA_SIGN_URL=$address
unset MORVALA_SIGN_TIMESTAMP_URL
password=$(head -n1 "$id/senha.txt")
copy() { cp "$unsigned" "$work/$1" && chmod 0755 "$work/$1" && echo "$work/$1"; }

# 1. Signed in place, as the build does: the signature checks out, the file keeps its mode, and
#    the password reached osslsigncode only as its file (never an argument or a variable).
recorder="$work/gravador.sh"
cat >"$recorder" <<REC
#!/usr/bin/env bash
printf '%s\n' "\$@" >"$work/argumentos"
env >"$work/ambiente"
exec "$tool" "\$@"
REC
chmod +x "$recorder"
file=$(copy simples.exe)
MORVALA_SIGN_TOOL=$recorder "$sign" "$file"
MORVALA_OSSLSIGNCODE=$tool bash "$check" "$file" "$id/ca.pem" "$address"
[ "$(stat -c %a "$file")" = 755 ] || fail "the signed file lost its mode"
[ ! -e "$file.assinando" ] || fail "the signing left its temporary file"
grep -qx -- -readpass "$work/argumentos" || fail "osslsigncode was not told to read the password file"
grep -A1 -x -- -readpass "$work/argumentos" | tail -n1 | grep -qxF "$id/senha.txt" ||
  fail "-readpass does not name the password file"
grep -qx -- -pass "$work/argumentos" && fail "the password was given with -pass"
! grep -qF -- "$password" "$work/argumentos" "$work/ambiente" ||
  fail "the password is on the command line or in the environment"
"$tool" verify -CAfile "$id/ca.pem" -in "$file" | grep -q "Timestamp is not available" ||
  fail "a time stamp without an authority"
ok "signed in place with the password file; no time stamp without an authority"

# 2. A wrong password fails the step, says why without the password, and leaves the file alone.
echo "outra senha errada" >"$work/errada.txt"
file=$(copy errada.exe)
if said=$(MORVALA_SIGN_PASSWORD_FILE=$work/errada.txt "$sign" "$file" 2>&1); then
  fail "signing with a wrong password succeeded"
fi
grep -q "was not signed" <<<"$said" || fail "the failure does not say so: $said"
! grep -qF "senha errada" <<<"$said" || fail "the failure shows the password: $said"
cmp -s "$unsigned" "$file" || fail "a failed signing changed the file"
[ ! -e "$file.assinando" ] || fail "a failed signing left its temporary file"
ok "a wrong password fails, leaving the file as it was"

# 3. With a time-stamp authority: the authority was asked and its time stamp verifies.
file=$(copy carimbado.exe)
MORVALA_SIGN_TIMESTAMP_URL=$tsa/ "$sign" "$file"
[ -s "$work/tsa/query-1.tsq" ] || fail "the time-stamp authority was not asked"
said=$("$tool" verify -CAfile "$id/ca.pem" -TSA-CAfile "$id/ca.pem" -in "$file" 2>&1) ||
  fail "the time-stamped file does not verify: $said"
grep -q "Timestamp Server Signature verification: ok" <<<"$said" ||
  fail "no verified time stamp: $said"
MORVALA_OSSLSIGNCODE=$tool bash "$check" "$file" "$id/ca.pem" "$address" >/dev/null
ok "time-stamped by the authority, and the time stamp verifies"

# 4. The time stamp lets a signature outlive its certificate: with a certificate that expires
#    tomorrow, three days from now only the time-stamped signature still verifies.
plain=$(copy curto.exe)
stamped=$(copy curto-carimbado.exe)
MORVALA_SIGN_PKCS12=$id/curto.p12 "$sign" "$plain"
MORVALA_SIGN_PKCS12=$id/curto.p12 MORVALA_SIGN_TIMESTAMP_URL=$tsa/ "$sign" "$stamped"
later=$(($(date +%s) + 3 * 86400))
if said=$("$tool" verify -CAfile "$id/ca.pem" -TSA-CAfile "$id/ca.pem" -time "$later" \
  -in "$plain" 2>&1); then
  fail "an expired certificate's signature without a time stamp still verifies"
fi
grep -q "expired" <<<"$said" || fail "the unstamped signature fails for another reason: $said"
said=$("$tool" verify -CAfile "$id/ca.pem" -TSA-CAfile "$id/ca.pem" -time "$later" \
  -in "$stamped" 2>&1) || fail "the time-stamped signature died with its certificate: $said"
ok "after the certificate expires only the time-stamped signature verifies"

# 5. An authority that fails fails the step: no file ships without the time stamp it was meant
#    to have.
file=$(copy recusado.exe)
if MORVALA_SIGN_TIMESTAMP_URL=$tsa/recusar "$sign" "$file" >/dev/null 2>&1; then
  fail "signing succeeded though the time-stamp authority failed"
fi
cmp -s "$unsigned" "$file" || fail "a failed time stamp changed the file"
ok "a failing time-stamp authority fails the signing"

exec 8>&-
echo "$passed passed, 0 failed"
