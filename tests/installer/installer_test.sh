#!/usr/bin/env bash
# Installs and uninstalls the launcher's installer, with the real launcher inside, under Wine:
# silently, then in the self-update's passive mode, checking the files, the Start-menu shortcut,
# the uninstall entry, that the passive install starts the installed launcher (which, Wine having
# no WebView2 Runtime, shows its missing-runtime message), and that the multiplayer client's
# "arcanemp" scheme registration is left alone. WebView2Loader.dll is installed as the SDK ships
# it; with an authority, the installed launcher and uninstaller (the one packed inside the setup)
# must carry the build's signature (tests/signing/check_signature.sh).
#   installer_test.sh <setup.exe> <version> <morvala-message-probe.exe> <SDK's WebView2Loader.dll>
#                     [<ca.pem> <the signature's address>]
# Runs on a display of its own (Xvfb) with Wine's X11 driver, so the launcher's message is a real
# window the probe reads and closes.
set -euo pipefail
source "$(dirname "$0")/../window/wine_session.sh" "$@"
setup=$1
version=$2
probe=$3
sdk_loader=$4
ca=${5:-}
address=${6:-}
export WINEPREFIX=${MORVALA_WINEPREFIX:-${WINEPREFIX:-$here/build/wine}}
export WINEDEBUG=-all

fail() { echo "FAIL: $*"; exit 1; }
win_var() { "$run" cmd /c "echo %$1%" | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvala'
scheme_key='HKCU\Software\Classes\arcanemp\shell\open\command'
reg_value() { "$run" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^  */, ""); print }'; }

local_app_data=$(unix_path "$(win_var LOCALAPPDATA)")
programs=$(unix_path "$(win_var APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")
install_dir="$local_app_data/Programs/Morvala"
[ -d "$local_app_data" ] || fail "no LOCALAPPDATA folder in the Wine prefix"

# The client's scheme, registered by someone else before the install.
handler='"C:\Jogos\ArcaneMP\ArcaneMPLauncher.exe" "%1"'
"$run" reg add "$scheme_key" /ve /d "$handler" /f >/dev/null
cleanup() {
  "$run" "$probe" fechar Morvala >/dev/null 2>&1 || true
  "$run" reg delete 'HKCU\Software\Classes\arcanemp' /f >/dev/null 2>&1 || true
}
trap cleanup EXIT

check_installed() {
  [ -f "$install_dir/Morvala.exe" ] || fail "Morvala.exe not installed in $install_dir"
  [ -f "$install_dir/WebView2Loader.dll" ] || fail "WebView2Loader.dll not installed beside it"
  [ -f "$install_dir/Desinstalar.exe" ] || fail "no uninstaller"
  [ -f "$programs/Morvala.lnk" ] || fail "no Start-menu shortcut in $programs"
  [ "$(reg_value "$uninstall_key" DisplayName)" = "Morvala" ] || fail "uninstall entry: DisplayName"
  [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "uninstall entry: DisplayVersion"
  [ "$(reg_value "$uninstall_key" UninstallString)" = "\"$(win_var LOCALAPPDATA)\\Programs\\Morvala\\Desinstalar.exe\"" ] ||
    fail "uninstall entry: UninstallString is $(reg_value "$uninstall_key" UninstallString)"
}

check_uninstalled() {
  [ ! -e "$install_dir" ] || fail "install folder left behind: $(ls -A "$install_dir")"
  [ ! -e "$programs/Morvala.lnk" ] || fail "shortcut left behind"
  ! "$run" reg query "$uninstall_key" >/dev/null 2>&1 || fail "uninstall entry left behind"
  [ "$(reg_value "$scheme_key" '(Default)')" = "$handler" ] ||
    [ "$("$run" reg query "$scheme_key" /ve 2>/dev/null | tr -d '\r' | grep -c ArcaneMPLauncher)" = 1 ] ||
    fail "the arcanemp scheme was changed"
}

uninstall() {
  "$run" "$install_dir/Desinstalar.exe" /S
  # The uninstaller runs from a copy of itself in the temporary folder: wait for every process.
  wineserver -w
}

# 1. Silent install: files, shortcut, uninstall entry; the launcher is not started. The shortcut
#    is given the launcher's AppUserModelID through its property store, which Wine only traces
#    (its shell links keep no properties): the trace shows the value set and committed.
trace=$(WINEDEBUG=-all,fixme+shell "$run" "$setup" /S 2>&1)
grep -q "propertystore_SetValue" <<<"$trace" && grep -q "propertystore_Commit" <<<"$trace" ||
  fail "the shortcut was not given its AppUserModelID: $trace"
! "$run" "$probe" ler Morvala 5000 >/dev/null || fail "a silent install started the launcher"
wineserver -w
check_installed
"$run" reg query "$scheme_key" /ve | grep -q ArcaneMPLauncher || fail "arcanemp scheme changed by the install"
cmp -s "$sdk_loader" "$install_dir/WebView2Loader.dll" || fail "WebView2Loader.dll is not the SDK's"
if [ -n "$ca" ]; then
  for file in Morvala.exe Desinstalar.exe; do
    bash "$here/tests/signing/check_signature.sh" "$install_dir/$file" "$ca" "$address" ||
      fail "the installed $file is not signed as the build signs"
  done
fi

# 2. Passive install over it (the self-update): replaces the launcher and starts it; the installed
#    launcher runs up to its runtime check and says what is missing.
# Nothing asked, not even about the missing runtime: the install ends by itself.
timeout 120 "$run" "$setup" --passive || fail "the passive install did not end by itself"
text=$("$run" "$probe" ler Morvala 90000 | tr -d '\r') ||
  fail "the passive install did not start the installed launcher"
echo "$text" | grep -qF "WebView2 Runtime" || fail "the installed launcher says: $text"
"$run" "$probe" fechar Morvala
wineserver -w
check_installed

# 3. Uninstall: everything of the install goes, the data folder and the scheme stay.
mkdir -p "$local_app_data/Morvala"
echo dados >"$local_app_data/Morvala/servidor.txt"
uninstall
check_uninstalled
[ "$(cat "$local_app_data/Morvala/servidor.txt")" = dados ] || fail "the data folder was touched"
rm -rf "$local_app_data/Morvala"
echo "ok: installed, installed passively (launcher started), uninstalled"
