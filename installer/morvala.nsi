; The launcher's Windows installer: a per-user install into %LOCALAPPDATA%\Programs\Morvala, a
; Start-menu shortcut, an uninstaller and its entry in the user's list of installed programs.
;
; Defines (makensis -D...): VERSION (x.y.z), LAUNCHER (the launcher executable to install),
; ICON (icons/icon.ico), OUTFILE (the installer to write), MISSING_RUNTIME (the header that
; installer/nsis_text.cmake makes of the launcher's missing-runtime message); EXTRA and EXTRA_NAME
; (optional: the path and the file name of one more file installed beside the launcher, the
; WebView2 loader DLL); SIGN (optional: cmake/authenticode-sign.sh, which signs the uninstaller
; before it is packed and the installer once written, with the settings in the environment).
;
; Command line:
;   (nothing)   the usual pages: the missing WebView2 Runtime (only when it is missing), folder,
;               progress, finish;
;   --passive   the self-update's mode: progress only, nothing asked, closes by itself and starts
;               the launcher it installed;
;   /S          silent (no window at all), for tests and administrators.
; The launcher's data folder (%LOCALAPPDATA%\Morvala) is never touched, neither is any URI scheme
; registration (the multiplayer client's "arcanemp" handler belongs to the client).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "nsDialogs.nsh"
!include "${MISSING_RUNTIME}"

!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

!define PRODUCT "Morvala"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvala"
!define UNINSTALLER "Desinstalar.exe"
; The Evergreen WebView2 Runtime's client key, where Microsoft documents it: per machine under
; HKLM (in the 32-bit view, which is WOW6432Node on 64-bit Windows), per user under HKCU.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${PRODUCT}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PRODUCT}.exe"

Var Passive

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; A runtime counts as installed when its key holds a version "pv" that is neither empty nor
; 0.0.0.0. Leaves 1 or 0 in $R9.
!macro CheckRuntimeVersion root key
  ReadRegStr $R8 ${root} "${key}" "pv"
  ${If} $R8 != ""
  ${AndIf} $R8 != "0.0.0.0"
    StrCpy $R9 1
  ${EndIf}
!macroend
Function FindWebView2Runtime
  StrCpy $R9 0
  SetRegView 32
  !insertmacro CheckRuntimeVersion HKLM "SOFTWARE\${WEBVIEW2_CLIENT}"
  SetRegView default
  !insertmacro CheckRuntimeVersion HKCU "Software\${WEBVIEW2_CLIENT}"
FunctionEnd

; Without the runtime the launcher cannot show its window: the page says so in the launcher's own
; words and offers the download page; the install goes on either way.
Function RuntimePage
  ${If} $Passive == 1
    Abort
  ${EndIf}
  Call FindWebView2Runtime
  ${If} $R9 == 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Microsoft Edge WebView2 Runtime" ""
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 72u "${MISSING_RUNTIME_TEXT}"
  Pop $0
  ${NSD_CreateButton} 0 80u 140u 16u "Abrir a página de download"
  Pop $0
  ${NSD_OnClick} $0 OpenRuntimeDownload
  nsDialogs::Show
FunctionEnd

Function OpenRuntimeDownload
  Pop $0
  ExecShell "open" "${MISSING_RUNTIME_URL}"
FunctionEnd

Page custom RuntimePage
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

Function .onInit
  StrCpy $Passive 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "--passive" $R1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Section "Morvala"
  SetOutPath "$INSTDIR"
  ; The launcher that handed over to this installer may still be ending: its executable is
  ; retried for a few seconds before the install gives up.
  StrCpy $R2 0
  retry:
    ClearErrors
    SetOverwrite on
    File "/oname=${PRODUCT}.exe" "${LAUNCHER}"
    ${If} ${Errors}
      IntOp $R2 $R2 + 1
      ${If} $R2 < 20
        Sleep 500
        Goto retry
      ${EndIf}
      Abort "Não foi possível substituir $INSTDIR\${PRODUCT}.exe."
    ${EndIf}
  !ifdef EXTRA
    File "${EXTRA}"
  !endif
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PRODUCT}.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PRODUCT}.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; The self-update ends with the new version running.
  ${If} $Passive == 1
    Exec '"$INSTDIR\${PRODUCT}.exe"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\${PRODUCT}.exe"
  !ifdef EXTRA
    Delete "$INSTDIR\${EXTRA_NAME}"
  !endif
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
