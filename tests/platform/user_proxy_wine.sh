#!/usr/bin/env bash
# Under Wine, the user's proxy settings as a player sets them in Windows' network settings: a
# fixed proxy with a bypass list, written with `wine reg add` where Windows keeps them (the
# DefaultConnectionSettings record of the current user's Internet Settings), then read by the
# Windows test through WinHTTP. The record is removed again at the end.
#   user_proxy_wine.sh <platform_test.exe>
set -euo pipefail
test_exe=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
wine_run() { "$here/cmake/wine-run.sh" "$@"; }

# A free port, probed (the test's proxy listens on it; the settings must name it first).
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
proxy="127.0.0.1:$port"
bypass="*.passa-direto.test;<local>"

# The record: a version, a change counter and the flags (1 direct, 2 fixed proxy), then the proxy
# list and the bypass list, each after its length, then an empty script address; all
# little-endian 32-bit numbers and ASCII text.
dword() { printf '%02x%02x%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
text() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
record="$(dword 70)$(dword 1)$(dword 3)$(dword ${#proxy})$(text "$proxy")"
record+="$(dword ${#bypass})$(text "$bypass")$(dword 0)$(dword 0)$(dword 0)$(dword 0)"

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections'
restore() { wine_run reg delete "$key" /v DefaultConnectionSettings /f >/dev/null 2>&1 || true; }
trap restore EXIT
wine_run reg add "$key" /v DefaultConnectionSettings /t REG_BINARY /d "$record" /f >/dev/null

out=$(MORVALA_USER_PROXY_PORT=$port wine_run "$test_exe" \
  --gtest_filter='WindowsUserProxy.TheUsersSettingsDecideWhereEachAddressGoes' 2>&1) || {
  echo "$out"
  exit 1
}
echo "$out"
# The case skips itself without the settings; here that would prove nothing.
grep -q '^\[       OK \] WindowsUserProxy' <<<"$out" || { echo "FAIL: the case did not run"; exit 1; }
