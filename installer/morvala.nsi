; The launcher's Windows installer: a per-user install into %LOCALAPPDATA%\Programs\Morvala, a
; Start-menu shortcut, an uninstaller and its entry in the user's list of installed programs.
;
; Defines (makensis -D...): VERSION (x.y.z), LAUNCHER (the launcher executable to install),
; ICON (icons/icon.ico), OUTFILE (the installer to write), APP_USER_MODEL_ID (the launcher's
; AppUserModelID, its application identifier), MISSING_RUNTIME (the header that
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

; The shortcut (path on the stack) carries the AppUserModelID the launcher sets for its process,
; so the taskbar groups the running window with the shortcut it was started from. Through the
; shell link's property store (System.AppUserModel.ID), as the Windows documentation has it.
Function SetShortcutAppUserModelId
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  ; CLSID_ShellLink, IID_IShellLinkW
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r4'
  ${If} $4 = 0
    ; IPersistFile: Load (5) the shortcut read-write, Save (6) it back
    System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r4'
    ${If} $4 = 0
      System::Call '$2->5(w r0, i 2) i .r4'
      ; IPropertyStore: SetValue (6) PKEY_AppUserModel_ID as a VT_LPWSTR, Commit (7)
      ${If} $4 = 0
        System::Call '$1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r3) i .r4'
      ${EndIf}
      ${If} $4 = 0
        System::Call '*(&w128 "${APP_USER_MODEL_ID}") p .r5'
        System::Call '*(g "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
        System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r5, &i8 0) p .r0'
        System::Call '$3->6(p r4, p r0)'
        System::Call '$3->7()'
        System::Call '$2->6(p 0, i 1)'
        System::Free $0
        System::Free $4
        System::Free $5
        System::Call '$3->2()'
      ${EndIf}
      System::Call '$2->2()'
    ${EndIf}
    System::Call '$1->2()'
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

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
  Call SkipWhenPassive  ; its Abort skips this page, as if made here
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
  Push "$SMPROGRAMS\${PRODUCT}.lnk"
  Call SetShortcutAppUserModelId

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
