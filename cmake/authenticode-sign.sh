#!/usr/bin/env bash
# Signs one Windows executable in place with Authenticode (osslsigncode): a SHA-256 digest, the
# product's name and the community's address as the signature's description, the certificate and
# key of a PKCS#12 file and, when an address is given, an RFC 3161 time stamp (without one the
# signature stops verifying once the certificate expires).
#   authenticode-sign.sh <file>
# Settings, from the environment (the Windows build sets them from its cache):
#   MORVALA_SIGN_TOOL           the osslsigncode program
#   MORVALA_SIGN_PKCS12         the PKCS#12 file
#   MORVALA_SIGN_PASSWORD_FILE  the file whose first line is the PKCS#12 password: osslsigncode
#                               reads it itself (-readpass), so the password is never on a
#                               command line, in the environment or in the build's log
#   MORVALA_SIGN_NAME           the description's text ("Morvala")
#   MORVALA_SIGN_URL            the description's address
#   MORVALA_SIGN_TIMESTAMP_URL  the time-stamp authority (optional)
# Quiet when it succeeds; on failure it prints what osslsigncode said and leaves the file as it
# was.
set -euo pipefail
file=$1
: "${MORVALA_SIGN_TOOL:?}" "${MORVALA_SIGN_PKCS12:?}" "${MORVALA_SIGN_PASSWORD_FILE:?}"
: "${MORVALA_SIGN_NAME:?}" "${MORVALA_SIGN_URL:?}"

arguments=(sign -pkcs12 "$MORVALA_SIGN_PKCS12" -readpass "$MORVALA_SIGN_PASSWORD_FILE" -h sha256
           -n "$MORVALA_SIGN_NAME" -i "$MORVALA_SIGN_URL")
if [ -n "${MORVALA_SIGN_TIMESTAMP_URL:-}" ]; then
  arguments+=(-ts "$MORVALA_SIGN_TIMESTAMP_URL")
fi

signed="$file.assinando"
rm -f "$signed"
trap 'rm -f "$signed"' EXIT
if ! said=$("$MORVALA_SIGN_TOOL" "${arguments[@]}" -in "$file" -out "$signed" 2>&1); then
  echo "authenticode-sign: $file was not signed:" >&2
  echo "$said" >&2
  exit 1
fi
[ -s "$signed" ] || { echo "authenticode-sign: $file: osslsigncode wrote nothing" >&2; exit 1; }
chmod --reference="$file" "$signed"
mv -f "$signed" "$file"
