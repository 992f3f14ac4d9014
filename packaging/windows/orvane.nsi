; The Windows setup program: Orvane.exe and orvane-cli.exe, a Start-menu
; shortcut, the PSD thumbnail provider (64-bit and 32-bit on 64-bit Windows,
; 32-bit alone on 32-bit Windows), "Open with" for .psd and an Add/Remove
; Programs entry; its uninstaller takes all of it away again. Silent with
; /S, installed where /D= says.
;
; scripts/package --windows builds it; makensis takes the version and the
; files to pack as definitions:
;   makensis -DVERSION=1.2.3.4 -DOUTFILE=... -DORVANE_EXE=... -DORVANE_CLI_EXE=...
;            -DPROVIDER32=... -DPROVIDER64=... orvane.nsi

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh

!define PRODUCT "Orvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
!define CLASSES "Software\Classes"
; The provider's class, and the shell's key for a type's thumbnail handler
; (IThumbnailProvider's interface identifier).
!define PROVIDER_CLSID "{b2972fca-830d-44d8-9c96-e3400b640a9d}"
!define THUMBNAIL_HANDLER "{e357fccd-a995-4576-b01f-234630154e96}"
!define PROVIDER_DLL "OrvaneThumbnailProvider.dll"
!define PROGID "Orvane.psd"
; SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, NULL, NULL)
!define NOTIFY_ASSOCIATIONS "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The provider's keys in one registry view, as its DllRegisterServer
; writes them.
!macro RegisterProvider VIEW DLL
  SetRegView ${VIEW}
  WriteRegStr HKLM "${CLASSES}\CLSID\${PROVIDER_CLSID}" "" "Orvane PSD thumbnail provider"
  WriteRegStr HKLM "${CLASSES}\CLSID\${PROVIDER_CLSID}\InprocServer32" "" "${DLL}"
  WriteRegStr HKLM "${CLASSES}\CLSID\${PROVIDER_CLSID}\InprocServer32" "ThreadingModel" "Apartment"
  WriteRegStr HKLM "${CLASSES}\.psd\ShellEx\${THUMBNAIL_HANDLER}" "" "${PROVIDER_CLSID}"
  WriteRegStr HKLM "${CLASSES}\SystemFileAssociations\.psd\ShellEx\${THUMBNAIL_HANDLER}" "" "${PROVIDER_CLSID}"
!macroend

; And their removal, as its DllUnregisterServer does: a handler entry only
; while it still names the provider, then the keys above left empty.
!macro UnregisterProvider VIEW
  SetRegView ${VIEW}
  DeleteRegKey HKLM "${CLASSES}\CLSID\${PROVIDER_CLSID}"
  ReadRegStr $0 HKLM "${CLASSES}\.psd\ShellEx\${THUMBNAIL_HANDLER}" ""
  ${If} $0 == "${PROVIDER_CLSID}"
    DeleteRegKey HKLM "${CLASSES}\.psd\ShellEx\${THUMBNAIL_HANDLER}"
  ${EndIf}
  DeleteRegKey /ifnosubkeys /ifnovalues HKLM "${CLASSES}\.psd\ShellEx"
  ReadRegStr $0 HKLM "${CLASSES}\SystemFileAssociations\.psd\ShellEx\${THUMBNAIL_HANDLER}" ""
  ${If} $0 == "${PROVIDER_CLSID}"
    DeleteRegKey HKLM "${CLASSES}\SystemFileAssociations\.psd\ShellEx\${THUMBNAIL_HANDLER}"
  ${EndIf}
  DeleteRegKey /ifnosubkeys /ifnovalues HKLM "${CLASSES}\SystemFileAssociations\.psd\ShellEx"
  DeleteRegKey /ifnosubkeys /ifnovalues HKLM "${CLASSES}\SystemFileAssociations\.psd"
  DeleteRegKey /ifnosubkeys /ifnovalues HKLM "${CLASSES}\SystemFileAssociations"
!macroend

; The system's own registry view: 64-bit on 64-bit Windows.
!macro NativeRegView
  ${If} ${RunningX64}
    SetRegView 64
  ${Else}
    SetRegView 32
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Orvane"
  SetOutPath "$INSTDIR"
  File "/oname=Orvane.exe" "${ORVANE_EXE}"
  File "/oname=orvane-cli.exe" "${ORVANE_CLI_EXE}"
  ${If} ${RunningX64}
    File "/oname=${PROVIDER_DLL}" "${PROVIDER64}"
    SetOutPath "$INSTDIR\x86"
    File "/oname=${PROVIDER_DLL}" "${PROVIDER32}"
    SetOutPath "$INSTDIR"
    !insertmacro RegisterProvider 64 "$INSTDIR\${PROVIDER_DLL}"
    !insertmacro RegisterProvider 32 "$INSTDIR\x86\${PROVIDER_DLL}"
  ${Else}
    File "/oname=${PROVIDER_DLL}" "${PROVIDER32}"
    !insertmacro RegisterProvider 32 "$INSTDIR\${PROVIDER_DLL}"
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Orvane.exe"

  !insertmacro NativeRegView
  ; "Open with": the program, and a ProgID that .psd lists among its
  ; choices. The type's default becomes ours only where it has none.
  WriteRegStr HKLM "${CLASSES}\Applications\Orvane.exe\SupportedTypes" ".psd" ""
  WriteRegStr HKLM "${CLASSES}\Applications\Orvane.exe\shell\open\command" "" '"$INSTDIR\Orvane.exe" "%1"'
  WriteRegStr HKLM "${CLASSES}\${PROGID}" "" "Photoshop document"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\Orvane.exe,0"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\Orvane.exe" "%1"'
  WriteRegStr HKLM "${CLASSES}\.psd\OpenWithProgids" "${PROGID}" ""
  ReadRegStr $0 HKCR ".psd" ""
  ${If} $0 == ""
    WriteRegStr HKLM "${CLASSES}\.psd" "" "${PROGID}"
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Orvane.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  System::Call "${NOTIFY_ASSOCIATIONS}"
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\Orvane.exe"
  Delete "$INSTDIR\orvane-cli.exe"
  Delete "$INSTDIR\${PROVIDER_DLL}"
  Delete "$INSTDIR\x86\${PROVIDER_DLL}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\x86"
  RMDir "$INSTDIR"

  ${If} ${RunningX64}
    !insertmacro UnregisterProvider 64
  ${EndIf}
  !insertmacro UnregisterProvider 32

  !insertmacro NativeRegView
  DeleteRegKey HKLM "${CLASSES}\Applications\Orvane.exe"
  DeleteRegKey HKLM "${CLASSES}\${PROGID}"
  DeleteRegValue HKLM "${CLASSES}\.psd\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifnosubkeys /ifnovalues HKLM "${CLASSES}\.psd\OpenWithProgids"
  ReadRegStr $0 HKLM "${CLASSES}\.psd" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue HKLM "${CLASSES}\.psd" ""
  ${EndIf}
  DeleteRegKey /ifnosubkeys /ifnovalues HKLM "${CLASSES}\.psd"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  System::Call "${NOTIFY_ASSOCIATIONS}"
SectionEnd
