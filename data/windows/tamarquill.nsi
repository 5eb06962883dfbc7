; The Windows installer of the builder's command line (scripts/package): tamarquill.exe, its documentation
; and the demo example for the current user, without administrator rights; tamarquill on the user's PATH;
; definitions files (.kvd) open in Notepad. The uninstaller takes back all of it.
; makensis -DVERSION=X.Y.Z -DSTAGE=FOLDER -DOUTFILE=FILE tamarquill.nsi
Unicode true
Target amd64-unicode
!include "StrFunc.nsh"
!include "WinMessages.nsh"
${StrStr}
${UnStrRep}

!define KEY_UNINSTALL "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tamarquill"
!define KVD_TYPE "Brindlecor.Definitions"

Name "Tamarquill ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tamarquill"
RequestExecutionLevel user
SetCompressor /SOLID lzma
ShowInstDetails show
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Tamarquill"
    SetOutPath "$INSTDIR"
    File "${STAGE}\tamarquill.exe"
    File "${STAGE}\README.md"
    File "${STAGE}\copyright.txt"
    SetOutPath "$INSTDIR\docs"
    File /r "${STAGE}\docs\*"
    SetOutPath "$INSTDIR\examples"
    File /r "${STAGE}\examples\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKCU "${KEY_UNINSTALL}" "DisplayName" "Tamarquill ${VERSION}"
    WriteRegStr HKCU "${KEY_UNINSTALL}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${KEY_UNINSTALL}" "Publisher" "The Brindlecor tool chain developers"
    WriteRegStr HKCU "${KEY_UNINSTALL}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${KEY_UNINSTALL}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${KEY_UNINSTALL}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${KEY_UNINSTALL}" "NoModify" 1
    WriteRegDWORD HKCU "${KEY_UNINSTALL}" "NoRepair" 1

    ; The user's PATH gains the folder once, however often this runs.
    ReadRegStr $0 HKCU "Environment" "Path"
    ${StrStr} $1 ";$0;" ";$INSTDIR;"
    ${If} $1 == ""
        ${If} $0 == ""
            WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
        ${Else}
            WriteRegExpandStr HKCU "Environment" "Path" "$0;$INSTDIR"
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}

    ; Definitions files are text: they open in an editor.
    WriteRegStr HKCU "Software\Classes\.kvd" "" "${KVD_TYPE}"
    WriteRegStr HKCU "Software\Classes\${KVD_TYPE}" "" "Brindlecor definitions file"
    WriteRegStr HKCU "Software\Classes\${KVD_TYPE}\shell\open\command" "" '"$WINDIR\notepad.exe" "%1"'
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\tamarquill.exe"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\copyright.txt"
    RMDir /r "$INSTDIR\docs"
    RMDir /r "$INSTDIR\examples"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    ReadRegStr $0 HKCU "Environment" "Path"
    ${UnStrRep} $1 ";$0;" ";$INSTDIR;" ";"
    ${UnStrRep} $1 "$1" ";;" ";"
    ; Without the ends that were added to find the folder at either end.
    StrCpy $1 "$1" "" 1
    StrCpy $1 "$1" -1
    ${If} $1 != $0
        ${If} $1 == ""
            DeleteRegValue HKCU "Environment" "Path"
        ${Else}
            WriteRegExpandStr HKCU "Environment" "Path" "$1"
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}

    ; The file type goes only while it is still ours.
    ReadRegStr $0 HKCU "Software\Classes\.kvd" ""
    ${If} $0 == "${KVD_TYPE}"
        DeleteRegKey HKCU "Software\Classes\.kvd"
    ${EndIf}
    DeleteRegKey HKCU "Software\Classes\${KVD_TYPE}"
    DeleteRegKey HKCU "${KEY_UNINSTALL}"
SectionEnd
