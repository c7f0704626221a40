; The Windows installer: brevillon-transfer-setup-VERSION.exe (scripts/package-windows builds it
; through scripts/windows/make-installer). A 64-bit installer for all users of the machine:
;  - shows the licence, lets the user add a desktop shortcut (none by default; /DESKTOP adds one
;    to a silent install) and choose the folder (Program Files\Brevillon Data Transfer, or the
;    folder of the version already installed, which is then replaced in place);
;  - installs the window, the command line, qdb-tool, the README for Windows users and the
;    licence, a Start-menu shortcut "Brevillon Data Transfer" and the entry of the installed apps
;    (with its quiet uninstall command);
;  - its uninstaller removes exactly what the installer wrote: each file by name, the folder only
;    when nothing else is left in it, the shortcuts and the entry. The user's clips and the
;    DataDir setting (HKCU\Software\TORNIV\Brevillon\Settings) are never touched.
; Defines given by the caller: VERSION (1.0.0), VERSION4 (1.0.0.0, for the version resource),
; STAGE (the folder holding the files to install) and OUTFILE.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!ifndef VERSION | VERSION4 | STAGE | OUTFILE
  !error "makensis -DVERSION=1.0.0 -DVERSION4=1.0.0.0 -DSTAGE=DIR -DOUTFILE=FILE installer.nsi"
!endif

!define PRODUCT "Brevillon Data Transfer"
!define PUBLISHER "brevillon-transfer developers"
!define WINDOW_EXE "brevillon-transfer.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An installed version is replaced where it is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ABORTWARNING
; The program's own icon (the one the window carries) on the installer and its uninstaller.
!define MUI_ICON "${__FILEDIR__}/../icons/brevillon-transfer.ico"
!define MUI_UNICON "${__FILEDIR__}/../icons/brevillon-transfer.ico"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The installer's (and its uninstaller's) own version resource.
VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER} (MIT licence)"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "brevillon-transfer-setup-${VERSION}.exe"

; The files the installer puts into the folder, listed once for installing and for removing.
!macro ForEachInstalledFile ACTION
  !insertmacro ${ACTION} "${WINDOW_EXE}"
  !insertmacro ${ACTION} "brevillon-transfer-cli.exe"
  !insertmacro ${ACTION} "qdb-tool.exe"
  !insertmacro ${ACTION} "README.txt"
  !insertmacro ${ACTION} "LICENSE.txt"
!macroend
!macro InstallFile NAME
  File "${STAGE}\${NAME}"
!macroend
!macro RemoveFile NAME
  Delete "$INSTDIR\${NAME}"
!macroend

Section "!${PRODUCT}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  !insertmacro ForEachInstalledFile InstallFile
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${WINDOW_EXE}" "" \
    "$INSTDIR\${WINDOW_EXE}" 0 SW_SHOWNORMAL "" "Move Brevillon 3 clips into Brevillon 4"
SectionEnd

Section /o "Desktop shortcut" SecDesktop
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${WINDOW_EXE}" "" \
    "$INSTDIR\${WINDOW_EXE}" 0 SW_SHOWNORMAL "" "Move Brevillon 3 clips into Brevillon 4"
SectionEnd

; Last, so that the size counts every file written.
Section "-Uninstall entry"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${WINDOW_EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInit
  SetShellVarContext all
  SetRegView 64
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOP" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

; Removes each file by name and the folder only when it is then empty: a folder the user chose
; may hold files of theirs, which stay.
Section "Uninstall"
  !insertmacro ForEachInstalledFile RemoveFile
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
