#!/usr/bin/env bash
# What a signed Windows build signed: morvala.exe and the setup verify up to the tests' authority
# with the build's description (tests/signing/check_signature.sh; the uninstaller inside the
# setup is checked where the installer test installs it), WebView2Loader.dll beside the launcher
# is the SDK's own file with Microsoft's signature intact, and the password is in none of the
# build's descriptions, cache or log.
#   signatures_test.sh <morvala.exe> <setup.exe> <SDK's WebView2Loader.dll> <ca.pem> <address>
#                      <build folder> <password file>
# MORVALA_OSSLSIGNCODE names the osslsigncode to use (default: the one on the PATH).
set -euo pipefail
launcher=$1
setup=$2
sdk_loader=$3
ca=$4
address=$5
build=$6
password_file=$7
here=$(cd "$(dirname "$0")/../.." && pwd)
tool=${MORVALA_OSSLSIGNCODE:-osslsigncode}
fail() { echo "FAIL: $*"; exit 1; }

for file in "$launcher" "$setup"; do
  bash "$here/tests/signing/check_signature.sh" "$file" "$ca" "$address"
done

loader="$(dirname "$launcher")/WebView2Loader.dll"
cmp -s "$sdk_loader" "$loader" || fail "WebView2Loader.dll beside the launcher is not the SDK's"
said=$("$tool" verify -in "$loader" 2>&1 || true)
grep -qE "Subject: .*O=Microsoft Corporation" <<<"$said" || fail "the loader's signer: $said"
grep -q "MISMATCH" <<<"$said" && fail "the loader's signature no longer matches it: $said"
echo "ok: WebView2Loader.dll is the SDK's, with Microsoft's signature"

password=$(head -n1 "$password_file")
[ -n "$password" ] || fail "the password file is empty"
for file in build.ninja CMakeCache.txt .ninja_log CMakeFiles/CMakeOutput.log; do
  [ -f "$build/$file" ] || continue
  ! grep -qF -- "$password" "$build/$file" || fail "the password is in $file"
done
echo "ok: the password is in none of the build's files"
echo "3 passed, 0 failed"
