#!/usr/bin/env bash
# Makes the test certificate authority and the certificates of the loopback test servers.
#   ca.pem / ca.key           the test CA that debug and sanitizer builds trust (MORVALA_EXTRA_CA)
#   server.pem / server.key   a server certificate for 127.0.0.1 and localhost, issued by the CA
#   untrusted.pem / .key      a self-signed certificate for the same names, trusted by nobody
# The results are committed; run again only to renew them (they last about 25 years).
set -euo pipefail
cd "$(dirname "$0")"
days=9125
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl ecparam -name prime256v1 -genkey -noout -out ca.key
openssl req -x509 -new -key ca.key -sha256 -days "$days" -subj "/CN=Morvala test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca.pem

cat >"$work/server.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
openssl ecparam -name prime256v1 -genkey -noout -out server.key
openssl req -new -key server.key -subj "/CN=localhost" -out "$work/server.csr"
openssl x509 -req -in "$work/server.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
  -CAserial "$work/ca.srl" -days "$days" -sha256 -extfile "$work/server.ext" -out server.pem

openssl ecparam -name prime256v1 -genkey -noout -out untrusted.key
openssl req -x509 -new -key untrusted.key -sha256 -days "$days" -subj "/CN=localhost" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -out untrusted.pem
