# Sourced by scripts/run.sh and the demo's end-to-end test: a desktop of the demo's own under
# $DEMO_DADOS (the launcher's data folder, its key folder, and desktop settings that make the
# demo's confirmation window the handler of https addresses), and a game crash to report.
#   DEMO_DADOS   folder for all of it (created)
#   DEMO_BUILD   the build folder of demo/ (holds morvala-demo-confirmar)
mkdir -p "$DEMO_DADOS/local" "$DEMO_DADOS/config" "$DEMO_DADOS/share/applications"
export LOCALAPPDATA="$DEMO_DADOS/local"
export XDG_CONFIG_HOME="$DEMO_DADOS/config"
export XDG_DATA_HOME="$DEMO_DADOS/share"
cat > "$XDG_DATA_HOME/applications/morvala-demo-confirmar.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Morvala — confirmar o login (demonstração)
Exec=$DEMO_BUILD/morvala-demo-confirmar %u
MimeType=x-scheme-handler/https;
NoDisplay=true
DESKTOP
cat > "$XDG_CONFIG_HOME/mimeapps.list" <<MIME
[Default Applications]
x-scheme-handler/https=morvala-demo-confirmar.desktop
MIME
crash="$LOCALAPPDATA/Hogwarts Legacy/ArcaneMP/Saved/Crashes/UECC-Windows-DEMO0001"
if [ ! -d "$crash" ]; then
  mkdir -p "$crash"
  printf 'MDMP demo dump' > "$crash/UEMinidump.dmp"
  printf '{"ErrorMessage":"Crash de demonstração: o feitiço saiu pela culatra."}' \
    > "$crash/CrashUserData.json"
fi
