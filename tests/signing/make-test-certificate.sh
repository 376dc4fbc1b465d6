#!/usr/bin/env bash
# Makes a throw-away code-signing identity for the tests of the Windows build's signatures: an
# authority (ca.pem, ca.key) and a certificate issued by it to "Morvala" for code signing, in a
# PKCS#12 file (morvala.p12) whose random password is the first line of senha.txt.
#   make-test-certificate.sh <folder>
# Valid for 30 days; a folder whose certificate is still good for two more days is kept as it
# is, so a build signed with it is not signed again on every run.
set -euo pipefail
folder=$1
mkdir -p "$folder"
cd "$folder"
if [ -s morvala.p12 ] && [ -s senha.txt ] && [ -s ca.pem ] &&
  openssl x509 -in signer.pem -noout -checkend 172800 >/dev/null 2>&1; then
  exit 0
fi
rm -f ca.pem ca.key ca.srl signer.pem signer.key morvala.p12 senha.txt
umask 077
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 \
  -subj "/CN=Morvala Test Code Signing CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=Morvala/O=Morvala" 2>/dev/null
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
  extendedKeyUsage=codeSigning subjectKeyIdentifier=hash authorityKeyIdentifier=keyid \
  >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
  -extfile signer.ext -out signer.pem 2>/dev/null
# A password with a space, so that it is never split on its way to osslsigncode.
echo "teste $(openssl rand -hex 12)" >senha.txt
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -name Morvala \
  -passout file:senha.txt -out morvala.p12
rm -f signer.csr signer.ext
