; The launcher's Windows installer: a per-user install into %LOCALAPPDATA%\Programs\Morvala, a
; Start-menu shortcut, an uninstaller and its entry in the user's list of installed programs.
;
; Defines (makensis -D...): VERSION (x.y.z), LAUNCHER (the launcher executable to install),
; ICON (icons/icon.ico), OUTFILE (the installer to write); EXTRA and EXTRA_NAME (optional: the
; path and the file name of one more file installed beside the launcher, the WebView2 loader DLL).
;
; Command line:
;   (nothing)   the usual pages: folder, progress, finish;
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

!define PRODUCT "Morvala"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvala"
!define UNINSTALLER "Desinstalar.exe"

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
