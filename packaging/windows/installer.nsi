; KestruneAccessSetup-<version>.exe: a per-machine install of Kestrune Access
; into %ProgramFiles%\Kestrune Access. makensis gets from the build:
;   VERSION   the program's version (1.0.2)
;   PROGRAM   kestrune-access.exe
;   ICON      the program's icon (.ico)
;   LICENCES  the licence texts (a text file)
;   OUTFILE   where the setup program goes
;   LOADER    WebView2Loader.dll, only when the build has it
;   LOADER_LICENCE  its licence text, with it
;
; Exit codes (also in README.md): 0 done; 1 cancelled by the person; 2 failed
; (a file could not be written, no administrator); 3 Kestrune Access is
; running; 4 a newer version is already installed.
; Silent: /S, /D=<folder> (last, unquoted). The uninstaller: /S, and
; /REMOVEUSERDATA to remove also the settings and sign-in of the user running it.

Unicode true
Target amd64-unicode
ManifestSupportedOS all
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define PRODUCT "Kestrune Access"
!define PUBLISHER "Kestrune Audio"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KestruneAccess"
!define INSTANCE_WINDOW_CLASS "KestruneAccessInstance"
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
!define EXIT_FAILED 2
!define EXIT_RUNNING 3
!define EXIT_NEWER 4

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PUBLISHER}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(PluginsStay)"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "PortugueseBR"

LangString Running ${LANG_ENGLISH} "${PRODUCT} is running. Close it (and any command it is carrying out), then choose Retry."
LangString Running ${LANG_PORTUGUESEBR} "O ${PRODUCT} está aberto. Feche-o (e qualquer comando em andamento) e escolha Repetir."
LangString Newer ${LANG_ENGLISH} "A newer version of ${PRODUCT} ($0) is already installed."
LangString Newer ${LANG_PORTUGUESEBR} "Uma versão mais nova do ${PRODUCT} ($0) já está instalada."
LangString NoAdmin ${LANG_ENGLISH} "Installing ${PRODUCT} for every user of this computer needs an administrator."
LangString NoAdmin ${LANG_PORTUGUESEBR} "Instalar o ${PRODUCT} para todos os usuários deste computador exige um administrador."
LangString NoWebView ${LANG_ENGLISH} "The window of ${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which this computer does not have yet. Get the Evergreen runtime from ${WEBVIEW2_PAGE}$\r$\n$\r$\nThe command line (kestrune-access --help) works meanwhile.$\r$\n$\r$\nOpen that page now?"
LangString NoWebView ${LANG_PORTUGUESEBR} "A janela do ${PRODUCT} precisa do Microsoft Edge WebView2 Runtime, que este computador ainda não tem. Obtenha o runtime Evergreen em ${WEBVIEW2_PAGE}$\r$\n$\r$\nEnquanto isso, a linha de comando (kestrune-access --help) funciona.$\r$\n$\r$\nAbrir essa página agora?"
LangString NoWebViewLog ${LANG_ENGLISH} "The Microsoft Edge WebView2 Runtime is missing: ${WEBVIEW2_PAGE}"
LangString NoWebViewLog ${LANG_PORTUGUESEBR} "Falta o Microsoft Edge WebView2 Runtime: ${WEBVIEW2_PAGE}"
LangString WriteFailed ${LANG_ENGLISH} "Could not replace $0."
LangString WriteFailed ${LANG_PORTUGUESEBR} "Não foi possível substituir $0."
LangString PluginsStay ${LANG_ENGLISH} "${PRODUCT} will be removed from this computer. Your installed plugins stay where they are (Common Files\VST3 and your own VST3 folder): remove them in ${PRODUCT} first if you no longer want them."
LangString PluginsStay ${LANG_PORTUGUESEBR} "O ${PRODUCT} será removido deste computador. Os plugins instalados continuam onde estão (Common Files\VST3 e a sua própria pasta VST3): remova-os no ${PRODUCT} antes, se não os quiser mais."
LangString RemoveUserData ${LANG_ENGLISH} "Also remove your own settings and sign-in of ${PRODUCT} from this computer?"
LangString RemoveUserData ${LANG_PORTUGUESEBR} "Remover também as suas configurações e o seu acesso ao ${PRODUCT} deste computador?"
LangString StartMenuName ${LANG_ENGLISH} "${PRODUCT}"
LangString StartMenuName ${LANG_PORTUGUESEBR} "${PRODUCT}"

; The program's own files, removed by an upgrade before the new ones come and
; by the uninstaller; anything else in the folder is not ours to remove.
!macro RemoveProgramFiles
    Delete "$INSTDIR\WebView2Loader.dll"
    Delete "$INSTDIR\licences\licences.txt"
    Delete "$INSTDIR\licences\WebView2Loader.txt"
    RMDir "$INSTDIR\licences"
!macroend

; Waits while a window of the program is open: its single-instance window is
; a message-only window of this class.
!macro WaitWhileRunning
    ${Do}
        System::Call 'user32::FindWindowExW(p -3, p 0, w "${INSTANCE_WINDOW_CLASS}", p 0) p .r0'
        ${If} $0 = 0
            ${Break}
        ${EndIf}
        ${If} ${Silent}
            SetErrorLevel ${EXIT_RUNNING}
            Quit
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(Running)" /SD IDCANCEL IDRETRY running_retry
        SetErrorLevel 1
        Quit
        running_retry:
    ${Loop}
!macroend

!macro RequireAdministrator
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
        MessageBox MB_OK|MB_ICONSTOP "$(NoAdmin)" /SD IDOK
        SetErrorLevel ${EXIT_FAILED}
        Quit
    ${EndIf}
!macroend

Function .onInit
    SetShellVarContext all
    SetRegView 64
    !insertmacro RequireAdministrator
    !insertmacro WaitWhileRunning

    ; An upgrade goes in place; an older setup never replaces a newer program.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 != ""
        ${VersionCompare} "$0" "${VERSION}" $1
        ${If} $1 == 1
            MessageBox MB_OK|MB_ICONSTOP "$(Newer)" /SD IDOK
            SetErrorLevel ${EXIT_NEWER}
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

; The runtime is installed per machine (its client key under WOW6432Node) or
; per user; a version of 0.0.0.0 means it was removed.
Function CheckWebView2
    ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        DetailPrint "$(NoWebViewLog)"
        ${IfNot} ${Silent}
            MessageBox MB_YESNO|MB_ICONINFORMATION "$(NoWebView)" IDNO +2
            ExecShell "open" "${WEBVIEW2_PAGE}"
        ${EndIf}
    ${EndIf}
FunctionEnd

Section "Program"
    SetOutPath "$INSTDIR"

    ; A copy still running from the command line holds its program file.
    ClearErrors
    Delete "$INSTDIR\kestrune-access.exe"
    ${If} ${Errors}
        StrCpy $0 "$INSTDIR\kestrune-access.exe"
        MessageBox MB_OK|MB_ICONSTOP "$(WriteFailed) $(Running)" /SD IDOK
        SetErrorLevel ${EXIT_RUNNING}
        Quit
    ${EndIf}
    !insertmacro RemoveProgramFiles

    SetOverwrite on
    File "/oname=kestrune-access.exe" "${PROGRAM}"
!ifdef LOADER
    File "/oname=WebView2Loader.dll" "${LOADER}"
!endif
    SetOutPath "$INSTDIR\licences"
    File "/oname=licences.txt" "${LICENCES}"
!ifdef LOADER
    File "/oname=WebView2Loader.txt" "${LOADER_LICENCE}"
!endif
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kestrune-access.exe" "" "$INSTDIR\kestrune-access.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrune-access.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://kestrune.com"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"

    Call CheckWebView2
SectionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
    !insertmacro RequireAdministrator
    !insertmacro WaitWhileRunning
FunctionEnd

; What the program keeps for the person running the uninstaller: only the
; program's own entries, never the maker folders themselves when anything
; else (a plugin's own settings) is in them.
Function un.RemoveUserData
    SetShellVarContext current
    Delete "$APPDATA\${PUBLISHER}\language"
    Delete "$APPDATA\${PUBLISHER}\session"
    Delete "$APPDATA\${PUBLISHER}\place"
    RMDir /r "$APPDATA\${PUBLISHER}\manuals"
    RMDir /r "$APPDATA\${PUBLISHER}\downloads"
    RMDir /r "$APPDATA\${PUBLISHER}\staging"
    RMDir /r "$APPDATA\${PUBLISHER}\webview"
    RMDir "$APPDATA\${PUBLISHER}"
    Delete "$LOCALAPPDATA\${PUBLISHER}\place.lock"
    RMDir /r "$LOCALAPPDATA\${PUBLISHER}\staging"
    RMDir "$LOCALAPPDATA\${PUBLISHER}"
    SetShellVarContext all
FunctionEnd

Section "Uninstall"
    DetailPrint "$(PluginsStay)"
    Delete "$INSTDIR\kestrune-access.exe"
    !insertmacro RemoveProgramFiles
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    ; The machine's staging folder (ProgramData: $APPDATA in the context
    ; of all users) holds only work in progress; "previous"
    ; (the plugins' earlier versions, for going back) stays with the plugins.
    RMDir /r "$APPDATA\${PUBLISHER}\staging"
    RMDir "$APPDATA\${PUBLISHER}"

    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVEUSERDATA" $1
    ${IfNot} ${Errors}
        Call un.RemoveUserData
    ${ElseIfNot} ${Silent}
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(RemoveUserData)" IDNO +2
        Call un.RemoveUserData
    ${EndIf}
SectionEnd
