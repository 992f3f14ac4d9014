; The Windows setup program, as other programs' are: a welcome page, the
; licence, the choice of installing for every user of the computer (with
; administrator rights, keys under HKEY_LOCAL_MACHINE) or for the current
; user alone (no administrator, keys under HKEY_CURRENT_USER), the folder,
; the components, the progress and a finish page that can run Orvane. Its
; uninstaller, in Add/Remove Programs with the publisher, address and
; version, takes away exactly what was installed, PATH included.
;
; Components:
;   the viewer           Orvane.exe and bin\orvane-cli.exe, a Start-menu
;                        shortcut, the uninstaller (always)
;   Explorer thumbnails  the PSD thumbnail provider: 64-bit and 32-bit on
;                        64-bit Windows, 32-bit alone on 32-bit Windows,
;                        registered by the DLLs' own DllRegisterServer (for
;                        every user) or DllInstall "user" (for one), through
;                        a regsvr32 of each DLL's word size
;   WIC decoder and      the Windows Imaging Component decoder and the
;   property handler     property handler, one DLL (64-bit and 32-bit on
;                        64-bit Windows, 32-bit alone on 32-bit Windows):
;                        PSD in Photos, Paint, the preview and Details
;                        panes and every program that reads pictures
;                        through WIC; registered by the DLLs' own
;                        DllRegisterServer, for every user only (Windows
;                        reads property handlers from HKEY_LOCAL_MACHINE
;                        alone), so a current-user installation leaves it out
;   "Open with"          Orvane among the programs that open .psd files
;   orvane-cli on PATH   bin\ on the PATH of every user or of the user (off
;                        by default)
;
; Silent with /S, taking the defaults (every user where the account may,
; the components above but PATH); /D=DIR sets the folder, /AllUsers or
; /CurrentUser the choice of users, /Components=LIST the components (a comma-
; separated list of thumbnails, wic, openwith and path; the viewer always).
;
; scripts/package --windows builds it; makensis takes the version and the
; files to pack as definitions:
;   makensis -DVERSION=1.2.3.4 -DOUTFILE=... -DORVANE_EXE=... -DORVANE_CLI_EXE=...
;            -DPROVIDER32=... -DPROVIDER64=... -DDECODER32=... -DDECODER64=...
;            -DICON=orvane.ico -DLICENSE=LICENSE orvane.nsi

Unicode true
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define PRODUCT "Orvane"
!define PUBLISHER "The Orvane developers"
; The project's address, as Add/Remove Programs links it.
!define PRODUCT_URL "https://orvane.example.org/"
!define UNINSTALL_PARENT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALL_PARENT}\Orvane"
!define CLASSES "Software\Classes"
!define PROVIDER_DLL "OrvaneThumbnailProvider.dll"
!define DECODER_DLL "OrvaneWicDecoder.dll"
!define PROGID "Orvane.psd"
; SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, NULL, NULL)
!define NOTIFY_ASSOCIATIONS "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"
; Where PATH is kept for every user and for the user alone.
!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define USER_ENVIRONMENT "Environment"

; Every user or the current user alone, as NSIS's MultiUser offers it: a
; page to choose, /AllUsers and /CurrentUser on the command line; the
; uninstaller finds which from where the installation recorded itself.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "LegalCopyright" "Copyright (c) ${PUBLISHER}, MIT licence"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
; The choice of users made on the page before decides what may be chosen.
!define MUI_PAGE_CUSTOMFUNCTION_PRE LeaveOutMachineOnlyComponents
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Orvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${PRODUCT}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The system's own registry view: 64-bit on 64-bit Windows.
!macro NativeRegView
  ${If} ${RunningX64}
    SetRegView 64
  ${Else}
    SetRegView 32
  ${EndIf}
!macroend

; Registers (OPTIONS "") or unregisters (OPTIONS "/u") the thumbnail
; provider DLL of WIDTH bits through its own entry points, run by the
; regsvr32 of its word size: DllRegisterServer for every user, DllInstall
; "user" for the current user alone. $0 is regsvr32's exit code.
!macro RunRegsvr32 WIDTH OPTIONS DLL
  !if ${WIDTH} == 64
    ${DisableX64FSRedirection}
  !endif
  ${If} $MultiUser.InstallMode == "CurrentUser"
    ExecWait '"$SYSDIR\regsvr32.exe" /s ${OPTIONS} /n /i:user "${DLL}"' $0
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /s ${OPTIONS} "${DLL}"' $0
  ${EndIf}
  !if ${WIDTH} == 64
    ${EnableX64FSRedirection}
  !endif
  ${If} $0 != 0
    DetailPrint "regsvr32 ${OPTIONS} ${DLL}: exit code $0"
    SetErrorLevel 2
  ${EndIf}
!macroend

; The keys above ours that this installation made, where the registry
; had none (a user's registry may lack even Software\Classes): recorded in
; the Add/Remove entry as CreatedKeys, so that the uninstaller takes away
; those, once empty, and no key that was there before.
Var CreatedKeys
!macro NoteIfMissing KEY TOKEN
  ClearErrors
  EnumRegKey $0 SHCTX "${KEY}" 0
  ${If} ${Errors}
    StrCpy $CreatedKeys "$CreatedKeys|${TOKEN}"
  ${EndIf}
  ClearErrors
!macroend
!macro DeleteIfCreated KEY TOKEN
  ${WordFind} "$CreatedKeys|" "|${TOKEN}|" "E+1{" $1
  ${IfNot} ${Errors}
    DeleteRegKey /ifnosubkeys /ifnovalues SHCTX "${KEY}"
  ${EndIf}
  ClearErrors
!macroend

; PATH, edited in place: the value, REG_EXPAND_SZ or REG_SZ as it was, gets
; or loses one entry and keeps every other byte. NSIS strings hold 1024
; characters; a longer PATH is left as it is, and said so.
!macro PathFunctions UN
  ; Out: $R0 the value, $R1 its type (0: there is none), $R2 1 when it is
  ; too long to edit here. $R3 and $R4 are the key's root and path.
  Function ${UN}ReadPath
    ${If} $MultiUser.InstallMode == "CurrentUser"
      StrCpy $R3 0x80000001  ; HKEY_CURRENT_USER
      StrCpy $R4 "${USER_ENVIRONMENT}"
    ${Else}
      StrCpy $R3 0x80000002  ; HKEY_LOCAL_MACHINE
      StrCpy $R4 "${MACHINE_ENVIRONMENT}"
    ${EndIf}
    StrCpy $R0 ""
    StrCpy $R1 0
    StrCpy $R2 0
    ; RegGetValueW(root, key, "Path", RRF_RT_ANY | RRF_NOEXPAND, &type, NULL, &bytes)
    System::Call 'advapi32::RegGetValueW(p $R3, w R4, w "Path", i 0x1000FFFF, *i .r5, p 0, *i .r6) i .r7'
    ${If} $7 == 0
      StrCpy $R1 $5
      ${If} $6 > 2000  ; bytes of UTF-16, with room for the entry
        StrCpy $R2 1
      ${Else}
        ${If} $MultiUser.InstallMode == "CurrentUser"
          ReadRegStr $R0 HKCU "${USER_ENVIRONMENT}" "Path"
        ${Else}
          ReadRegStr $R0 HKLM "${MACHINE_ENVIRONMENT}" "Path"
        ${EndIf}
      ${EndIf}
    ${EndIf}
  FunctionEnd

  ; In: $R0 the new value, $R1 the old one's type. An empty value goes.
  Function ${UN}WritePath
    ${If} $MultiUser.InstallMode == "CurrentUser"
      ${If} $R0 == ""
        DeleteRegValue HKCU "${USER_ENVIRONMENT}" "Path"
      ${ElseIf} $R1 == 1
        WriteRegStr HKCU "${USER_ENVIRONMENT}" "Path" $R0
      ${Else}
        WriteRegExpandStr HKCU "${USER_ENVIRONMENT}" "Path" $R0
      ${EndIf}
    ${Else}
      ${If} $R0 == ""
        DeleteRegValue HKLM "${MACHINE_ENVIRONMENT}" "Path"
      ${ElseIf} $R1 == 1
        WriteRegStr HKLM "${MACHINE_ENVIRONMENT}" "Path" $R0
      ${Else}
        WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" $R0
      ${EndIf}
    ${EndIf}
    ; Programs started from now on see the change.
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  FunctionEnd

  ; $R0 without any entry $R5 (in any letter case): out in $R6.
  Function ${UN}PathWithout
    StrCpy $R6 ";$R0;"
    ${Do}
      ${WordReplace} $R6 ";$R5;" ";" "+1" $R7
      ${If} $R7 == $R6
        ${Break}
      ${EndIf}
      StrCpy $R6 $R7
    ${Loop}
    StrCpy $R6 $R6 "" 1
    StrCpy $R6 $R6 -1
  FunctionEnd
!macroend
!insertmacro PathFunctions ""
!insertmacro PathFunctions "un."

Section "!${PRODUCT} viewer" SectionViewer
  SectionIn RO
  !insertmacro NativeRegView
  ; Installed over an earlier installation: what that one made stays noted.
  ReadRegStr $CreatedKeys SHCTX "${UNINSTALL_KEY}" "CreatedKeys"
  !insertmacro NoteIfMissing "${CLASSES}" "classes"
  !insertmacro NoteIfMissing "${CLASSES}\Applications" "applications"
  !insertmacro NoteIfMissing "${UNINSTALL_PARENT}" "uninstall"
  SetOutPath "$INSTDIR"
  File "/oname=Orvane.exe" "${ORVANE_EXE}"
  ; orvane-cli alone in a folder of its own, the one PATH may name.
  SetOutPath "$INSTDIR\bin"
  File "/oname=orvane-cli.exe" "${ORVANE_CLI_EXE}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Orvane.exe"
SectionEnd

Section "Explorer thumbnails" SectionThumbnails
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    File "/oname=${PROVIDER_DLL}" "${PROVIDER64}"
    SetOutPath "$INSTDIR\x86"
    File "/oname=${PROVIDER_DLL}" "${PROVIDER32}"
    SetOutPath "$INSTDIR"
    ; The 64-bit one last: where one user's registry holds a single class
    ; key for both kinds, Explorer's kind is the one it names.
    !insertmacro RunRegsvr32 32 "" "$INSTDIR\x86\${PROVIDER_DLL}"
    !insertmacro RunRegsvr32 64 "" "$INSTDIR\${PROVIDER_DLL}"
  ${Else}
    File "/oname=${PROVIDER_DLL}" "${PROVIDER32}"
    !insertmacro RunRegsvr32 32 "" "$INSTDIR\${PROVIDER_DLL}"
  ${EndIf}
SectionEnd

; The Windows Imaging Component decoder and the property handler (Photos,
; Paint, the preview pane, the Details pane), one DLL of each word size,
; registered through its own DllRegisterServer for every user.
Section "WIC decoder and property handler" SectionDecoder
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    File "/oname=${DECODER_DLL}" "${DECODER64}"
    SetOutPath "$INSTDIR\x86"
    File "/oname=${DECODER_DLL}" "${DECODER32}"
    SetOutPath "$INSTDIR"
    !insertmacro RunRegsvr32 32 "" "$INSTDIR\x86\${DECODER_DLL}"
    !insertmacro RunRegsvr32 64 "" "$INSTDIR\${DECODER_DLL}"
  ${Else}
    File "/oname=${DECODER_DLL}" "${DECODER32}"
    !insertmacro RunRegsvr32 32 "" "$INSTDIR\${DECODER_DLL}"
  ${EndIf}
SectionEnd

Section '"Open with" for PSD files' SectionOpenWith
  ; The program, and a ProgID that .psd lists among its choices. The type's
  ; default becomes ours only where it has none.
  !insertmacro NativeRegView
  WriteRegStr SHCTX "${CLASSES}\Applications\Orvane.exe\SupportedTypes" ".psd" ""
  WriteRegStr SHCTX "${CLASSES}\Applications\Orvane.exe\shell\open\command" "" '"$INSTDIR\Orvane.exe" "%1"'
  WriteRegStr SHCTX "${CLASSES}\${PROGID}" "" "Photoshop document"
  WriteRegStr SHCTX "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\Orvane.exe,0"
  WriteRegStr SHCTX "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\Orvane.exe" "%1"'
  WriteRegStr SHCTX "${CLASSES}\.psd\OpenWithProgids" "${PROGID}" ""
  ReadRegStr $0 HKCR ".psd" ""
  ${If} $0 == ""
    WriteRegStr SHCTX "${CLASSES}\.psd" "" "${PROGID}"
  ${EndIf}
SectionEnd

Section /o "orvane-cli on PATH" SectionPath
  Call ReadPath
  StrCpy $R5 "$INSTDIR\bin"
  ${If} $R2 == 1
    MessageBox MB_OK|MB_ICONEXCLAMATION "PATH is too long to change here; add $R5 to it yourself." /SD IDOK
  ${Else}
    Call PathWithout
    ${If} $R6 == $R0  ; not there yet
      ${If} $R0 == ""
        StrCpy $R0 $R5
      ${ElseIf} $R0 == ";"
        StrCpy $R0 "$R0$R5"
      ${Else}
        StrCpy $R6 $R0 "" -1
        ${If} $R6 == ";"
          StrCpy $R0 "$R0$R5"
        ${Else}
          StrCpy $R0 "$R0;$R5"
        ${EndIf}
      ${EndIf}
      Call WritePath
    ${EndIf}
  ${EndIf}
SectionEnd

; Add/Remove Programs' entry, last, so that its size counts every file.
Section "-Add/Remove Programs"
  !insertmacro NativeRegView
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${PRODUCT_URL}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Orvane.exe,0"
  ${If} $MultiUser.InstallMode == "CurrentUser"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /CurrentUser'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /CurrentUser /S'
  ${Else}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ${If} $CreatedKeys != ""
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "CreatedKeys" "$CreatedKeys"
  ${EndIf}
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; /G=1 said, since GetSize takes $7's value for it where it is not.
  ${GetSize} "$INSTDIR" "/S=0K /G=1" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0

  System::Call "${NOTIFY_ASSOCIATIONS}"
SectionEnd

; The command line's /Components=LIST, where it is given: each component
; selected only if it is named.
!macro SelectFromCommandLine SECTION NAME
  ${WordFind} ",$1," ",${NAME}," "E+1{" $2
  ${If} ${Errors}
    !insertmacro UnselectSection ${SECTION}
  ${Else}
    !insertmacro SelectSection ${SECTION}
  ${EndIf}
  ClearErrors
!macroend

Function .onInit
  ; MultiUser reads the previous installation's place in the system's own
  ; registry view, where it was written; a folder from /D= stays.
  !insertmacro NativeRegView
  StrCpy $9 $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $9 != ""
    StrCpy $INSTDIR $9
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/Components=" $1
  ${IfNot} ${Errors}
    !insertmacro SelectFromCommandLine ${SectionThumbnails} "thumbnails"
    !insertmacro SelectFromCommandLine ${SectionDecoder} "wic"
    !insertmacro SelectFromCommandLine ${SectionOpenWith} "openwith"
    !insertmacro SelectFromCommandLine ${SectionPath} "path"
  ${EndIf}
  ClearErrors
  Call LeaveOutMachineOnlyComponents
FunctionEnd

; The decoder's registration is for every user only: for the current user
; alone it is left out and cannot be chosen.
Function LeaveOutMachineOnlyComponents
  ${If} $MultiUser.InstallMode == "CurrentUser"
    !insertmacro UnselectSection ${SectionDecoder}
    !insertmacro SetSectionFlag ${SectionDecoder} ${SF_RO}
  ${Else}
    !insertmacro ClearSectionFlag ${SectionDecoder} ${SF_RO}
  ${EndIf}
FunctionEnd

Function un.onInit
  ; The uninstaller serves the installation it sits in: every user's or the
  ; user's, whichever recorded this folder.
  !insertmacro NativeRegView
  StrCpy $9 $INSTDIR
  !insertmacro MULTIUSER_UNINIT
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $9
    Call un.MultiUser.InstallMode.CurrentUser
  ${ElseIf} $1 == $9
    Call un.MultiUser.InstallMode.AllUsers
  ${EndIf}
  StrCpy $INSTDIR $9
FunctionEnd

Section "Uninstall"
  ; The providers unregister themselves while their files are still there;
  ; a component that was not installed has no file and nothing to undo.
  ${If} ${FileExists} "$INSTDIR\x86\${PROVIDER_DLL}"
    !insertmacro RunRegsvr32 64 "/u" "$INSTDIR\${PROVIDER_DLL}"
    !insertmacro RunRegsvr32 32 "/u" "$INSTDIR\x86\${PROVIDER_DLL}"
  ${ElseIf} ${FileExists} "$INSTDIR\${PROVIDER_DLL}"
    !insertmacro RunRegsvr32 32 "/u" "$INSTDIR\${PROVIDER_DLL}"
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\x86\${DECODER_DLL}"
    !insertmacro RunRegsvr32 64 "/u" "$INSTDIR\${DECODER_DLL}"
    !insertmacro RunRegsvr32 32 "/u" "$INSTDIR\x86\${DECODER_DLL}"
  ${ElseIf} ${FileExists} "$INSTDIR\${DECODER_DLL}"
    !insertmacro RunRegsvr32 32 "/u" "$INSTDIR\${DECODER_DLL}"
  ${EndIf}

  Call un.ReadPath
  ${If} $R2 == 0
  ${AndIf} $R1 != 0
    StrCpy $R5 "$INSTDIR\bin"
    Call un.PathWithout
    ${If} $R6 != $R0
      StrCpy $R0 $R6
      Call un.WritePath
    ${EndIf}
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\Orvane.exe"
  Delete "$INSTDIR\bin\orvane-cli.exe"
  Delete "$INSTDIR\${PROVIDER_DLL}"
  Delete "$INSTDIR\x86\${PROVIDER_DLL}"
  Delete "$INSTDIR\${DECODER_DLL}"
  Delete "$INSTDIR\x86\${DECODER_DLL}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\bin"
  RMDir "$INSTDIR\x86"
  RMDir "$INSTDIR"

  !insertmacro NativeRegView
  ReadRegStr $CreatedKeys SHCTX "${UNINSTALL_KEY}" "CreatedKeys"
  DeleteRegKey SHCTX "${CLASSES}\Applications\Orvane.exe"
  !insertmacro DeleteIfCreated "${CLASSES}\Applications" "applications"
  DeleteRegKey SHCTX "${CLASSES}\${PROGID}"
  DeleteRegValue SHCTX "${CLASSES}\.psd\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifnosubkeys /ifnovalues SHCTX "${CLASSES}\.psd\OpenWithProgids"
  ReadRegStr $0 SHCTX "${CLASSES}\.psd" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue SHCTX "${CLASSES}\.psd" ""
  ${EndIf}
  DeleteRegKey /ifnosubkeys /ifnovalues SHCTX "${CLASSES}\.psd"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  !insertmacro DeleteIfCreated "${UNINSTALL_PARENT}" "uninstall"
  !insertmacro DeleteIfCreated "${CLASSES}" "classes"

  System::Call "${NOTIFY_ASSOCIATIONS}"
SectionEnd
