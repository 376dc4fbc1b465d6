#!/usr/bin/env bash
# The installer's check for the WebView2 Runtime under Wine, with the runtime's registry keys
# written by `reg add` as Microsoft documents them (Wine itself has no runtime):
# - without the runtime the installer's first page says so in the launcher's own words, its
#   button opens the download page in the browser (a stand-in that records the address), and
#   the install goes on and installs;
# - with a version under the per-machine or the per-user key the page is not shown; an empty
#   version or 0.0.0.0 counts as missing.
# (The self-update's passive install says nothing: the installer test runs it without the runtime.)
#   runtime_page_test.sh <setup.exe> <morvala-message-probe.exe> <missing_runtime.txt> <artifacts>
# Runs on a display of its own (Xvfb) with Wine's X11 driver; MORVALA_WINEPREFIX names the test's
# own Wine prefix.
set -euo pipefail
source "$(dirname "$0")/../window/wine_session.sh" "$@"
setup=$1
probe=$2
message_file=$3
artifacts=$4/windows
export WINEPREFIX=${MORVALA_WINEPREFIX:-${WINEPREFIX:-$here/build/wine}}
export WINEDEBUG=-all
mkdir -p "$artifacts"

work=$(mktemp -d)
installer=""
cleanup() {
  [ -n "$installer" ] && kill "$installer" 2>/dev/null
  "$run" "$install_dir/Desinstalar.exe" /S >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/instalador-falha.png" 2>/dev/null || true
  exit 1
}
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
install_dir="$(unix_path "$("$run" cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')")/Programs/Morvala"
trap cleanup EXIT

# The browser Wine opens addresses with: a stand-in that records them.
cat >"$work/navegador" <<REC
#!/bin/sh
printf '%s\n' "\$@" >>"$work/enderecos"
REC
chmod +x "$work/navegador"
"$run" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$work/navegador" /f >/dev/null

client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
per_machine="HKLM\\SOFTWARE\\WOW6432Node\\$client"
per_user="HKCU\\Software\\$client"
forget_runtime() {
  "$run" reg delete "$per_machine" /f >/dev/null 2>&1 || true
  "$run" reg delete "$per_user" /f >/dev/null 2>&1 || true
}
expected=$(tr -d '\r' <"$message_file")
title='Instalação do Morvala*'
download_button='Abrir a página de download'

# Starts the installer with its pages and reads its first page into $page.
start_installer() {
  "$run" "$setup" &
  installer=$!
  page=$("$run" "$probe" pagina "$title" 60000 | tr -d '\r') || fail "no installer window"
}
# Presses a button of the installer and waits until its page is another one.
press() {  # button
  local before=$page
  "$run" "$probe" clicar "$title" "$1" || fail "no button \"$1\" on the page: $page"
  for _ in $(seq 150); do
    page=$("$run" "$probe" pagina "$title" 5000 | tr -d '\r') || page=""
    [ "$page" != "$before" ] && return
    sleep 0.2
  done
  fail "\"$1\" did not change the page: $page"
}
cancel() {
  "$run" "$probe" clicar "$title" Cancelar || fail "no Cancelar on the page: $page"
  wait "$installer" || true
  installer=""
}
shows_runtime_page() { [ "${page%%$'\n'\[botão\]*}" = "$expected" ] && grep -qxF "[botão] $download_button" <<<"$page"; }

# 1. Without the runtime: the page, its button, and the install going on.
forget_runtime
start_installer
shows_runtime_page || fail "without the runtime the first page is: $page"
import -window root "$artifacts/instalador-runtime-ausente.png" 2>/dev/null || true
"$run" "$probe" clicar "$title" "$download_button" || fail "no download button"
for _ in $(seq 100); do [ -s "$work/enderecos" ] && break; sleep 0.2; done
[ "$(cat "$work/enderecos" 2>/dev/null)" = "https://developer.microsoft.com/microsoft-edge/webview2/" ] ||
  fail "the button opened: $(cat "$work/enderecos" 2>/dev/null)"
press "Próximo >"
grep -qxF "[botão] Instalar" <<<"$page" || fail "after the runtime page: $page"
press Instalar
for _ in $(seq 300); do grep -qxF "[botão] Concluir" <<<"$page" && break; sleep 0.2
  page=$("$run" "$probe" pagina "$title" 5000 | tr -d '\r') || page=""; done
grep -qxF "[botão] Concluir" <<<"$page" || fail "the install did not finish: $page"
# Not started at the end: without a runtime it would only show its own message again.
"$run" "$probe" clicar "$title" "Executar o Morvala" || fail "no run box on the finish page: $page"
"$run" "$probe" clicar "$title" Concluir
wait "$installer" || fail "the installer ended with $?"
installer=""
[ -f "$install_dir/Morvala.exe" ] || fail "the install without the runtime installed nothing"
"$run" "$install_dir/Desinstalar.exe" /S
echo "ok: without the runtime the installer says so, opens the download page and installs"

# 2. The runtime's keys, each way: a version hides the page, an empty one or 0.0.0.0 does not.
cases=(
  "per machine|$per_machine|120.0.2210.91|no"
  "per user|$per_user|120.0.2210.91|no"
  "per user, 0.0.0.0|$per_user|0.0.0.0|yes"
  "per machine, empty|$per_machine||yes"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name key version page_shown <<<"$case"
  forget_runtime
  "$run" reg add "$key" /v pv /d "$version" /f >/dev/null
  start_installer
  if [ "$page_shown" = yes ]; then
    shows_runtime_page || fail "$name: the runtime page is missing: $page"
  else
    ! shows_runtime_page || fail "$name: the runtime page is shown"
    grep -qxF "[botão] Instalar" <<<"$page" || fail "$name: the first page is: $page"
  fi
  cancel
  echo "ok: $name ($version): page $([ "$page_shown" = yes ] && echo shown || echo not shown)"
done
forget_runtime
echo "5 passed, 0 failed"
