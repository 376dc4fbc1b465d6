#!/bin/sh
# Build step: writes the demo installer (which starts LAUNCHER again) and signs it with the demo
# minisign key, the trusted comment naming the version the demo site offers and the file's name.
#   sign_installer.sh <template> <launcher> <output> <secret key>
set -eu
sed "s|@DEMO_LAUNCHER@|$2|" "$1" > "$3"
chmod 0755 "$3"
minisign -S -s "$4" -m "$3" -x "$3.minisig" -t "versao:0.6.0 arquivo:$(basename "$3")" </dev/null >/dev/null
