; The Windows installer: a per-user install (no administrator rights), so the
; program folder stays writable and keeps the custom formula file beside the
; program. An install under Program Files still works: the program then keeps
; that file in %APPDATA%\quillot\Nimbrelle\.
; makensis -DVERSION=1.21 -DSTAGE=<program folder> -DOUTFILE=<setup.exe> nimbrelle.nsi
Unicode true
!include "MUI2.nsh"

!define APP "Nimbrelle"
!define PROGRAM "Nimbrelle Ver${VERSION}.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Nimbrelle"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "Software\quillot\${APP}" "InstallDir"
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
; GPL-3.0-or-later; the notices of the libraries and data are installed beside it.
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "Nimbrelle"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${APP}"
  CreateShortcut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\${PROGRAM}"
  CreateShortcut "$SMPROGRAMS\${APP}\软件说明书.lnk" "$INSTDIR\软件说明书.pdf"
  CreateShortcut "$SMPROGRAMS\${APP}\版权与许可.lnk" "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  CreateShortcut "$SMPROGRAMS\${APP}\卸载 ${APP}.lnk" "$INSTDIR\uninstall.exe"
  CreateShortcut "$DESKTOP\${APP}.lnk" "$INSTDIR\${PROGRAM}"
  WriteRegStr HKCU "Software\quillot\${APP}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP} ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "quillot"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The uninstaller removes what the installer and the online update put there,
; and keeps the user's own formulas ("自定义暴雨强度公式.txt") and settings.
Section "Uninstall"
  Delete "$INSTDIR\Nimbrelle Ver*.exe"
  Delete "$INSTDIR\nimbrelle-cli.exe"
  ; the maker's tool, which the installers up to 1.21 put there
  Delete "$INSTDIR\nimbrelle-release.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\qt.conf"
  Delete "$INSTDIR\update.ini"
  Delete "$INSTDIR\update.bat"
  Delete "$INSTDIR\update.log"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\软件说明书.pdf"
  Delete "$INSTDIR\更新日志.txt"
  RMDir /r "$INSTDIR\res"
  RMDir /r "$INSTDIR\plugins"
  RMDir /r "$INSTDIR\translations"
  RMDir /r "$INSTDIR\update"
  RMDir /r "$INSTDIR\update.old"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}\*.lnk"
  RMDir "$SMPROGRAMS\${APP}"
  Delete "$DESKTOP\${APP}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\quillot\${APP}"
SectionEnd
