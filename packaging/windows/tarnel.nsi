; The Windows installer: makensis -DVERSION=x.y.z -DSTAGE=<folder with tarnel.exe, README.txt,
; LICENSE> -DOUTFILE=<setup.exe> tarnel.nsi. A 64-bit installer (the 32-bit stub needs a 32-bit
; Windows layer that a 64-bit-only system may lack); /S installs and uninstalls silently.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

; With -DSIGN=<command>, the command signs the installer and the uninstaller inside it as
; makensis writes them (NSIS 3.08 or later).
!ifdef SIGN
  !finalize '"${SIGN}" "%1"' = 0
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnel"
!define FIREWALL_RULE "Tarnel"
; The mutex a running copy holds, named where the program names it: "Global\Tarnel.Running".
!searchparse /file "../../app/win32/running_copy_mark.h" 'kRunningCopyMarkName[] = L"' MARK_NAMESPACE '\\' MARK_NAME '";'
!define RUNNING_COPY_MARK "${MARK_NAMESPACE}\${MARK_NAME}"
!define SYNCHRONIZE 0x00100000
!define ERROR_ACCESS_DENIED 5

Name "Tarnel"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tarnel"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tarnel"
VIAddVersionKey "FileDescription" "Tarnel installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "See LICENSE"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; A file that cannot be written stops the install (Retry or Cancel), never skipped: tarnel.exe,
; written first, is not left old while the rest is new.
AllowSkipFiles off

!define TARNEL_RUNNING "Tarnel is running. Close every Tarnel window, then choose Retry.$\r$\n$\r$\nCancel stops here and changes nothing."

; Puts 1 on the stack while a copy of Tarnel runs, else 0: one holds its mark (another user's
; copy may hold it where this process may not open it), or the installed exe cannot be opened
; for writing, as while any copy started from it runs.
!macro RUNNING_COPY_CHECK un
Function ${un}RunningCopy
  Push $0
  Push $1
  System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${RUNNING_COPY_MARK}") p .r0 ?e'
  Pop $1
  StrCmp $0 0 no_mark
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $0 1
    Goto checked
  no_mark:
  StrCpy $0 1
  IntCmp $1 ${ERROR_ACCESS_DENIED} checked
  StrCpy $0 0
  IfFileExists "$INSTDIR\tarnel.exe" 0 checked
    ClearErrors
    FileOpen $1 "$INSTDIR\tarnel.exe" a
    IfErrors 0 +3
      StrCpy $0 1
      Goto checked
    FileClose $1
  checked:
  Pop $1
  Exch $0
FunctionEnd

; Before any file is touched: while Tarnel runs, the user is asked to close it (Retry) or to
; stop (Cancel); a silent run stops at once. A stop ends the program with exit code 2, nothing
; changed.
Function ${un}WaitForNoRunningCopy
  again:
  Call ${un}RunningCopy
  Pop $0
  StrCmp $0 0 done
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${TARNEL_RUNNING}" /SD IDCANCEL IDRETRY again
  SetErrorLevel 2
  Quit
  done:
FunctionEnd
!macroend
!insertmacro RUNNING_COPY_CHECK ""
!insertmacro RUNNING_COPY_CHECK "un."

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Tarnel"
  Call WaitForNoRunningCopy
  SetOutPath "$INSTDIR"
  File "${STAGE}\tarnel.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Tarnel.lnk" "$INSTDIR\tarnel.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tarnel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Tarnel developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarnel.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" 2048

  ; Messages come in on TCP 8080, on private and domain networks only: on a public one, lines
  ; would come from anyone there, so that is the user's own choice. Where the system has no such
  ; firewall (or refuses), the program still works; Windows then asks on the first turn-on.
  ; netsh by its full path: a bare name is looked for first beside setup.exe, which may sit in
  ; a downloads folder among other files.
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  Pop $0
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow program="$INSTDIR\tarnel.exe" protocol=TCP localport=8080 profile=private,domain enable=yes'
  Pop $0
SectionEnd

Section "Uninstall"
  Call un.WaitForNoRunningCopy
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  Pop $0
  Delete "$SMPROGRAMS\Tarnel.lnk"
  Delete "$INSTDIR\tarnel.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
