# The Windows installer (NSIS) and the portable zip: `cpack` in a cross
# build (`make windows`). Programs go to bin\, the demo's installation and
# names file to demo\.
install(FILES ${CMAKE_SOURCE_DIR}/demo/installation.txt ${CMAKE_SOURCE_DIR}/demo/demo_ObjectNames.txt
        DESTINATION demo)
# The licence and the notices of what the programs link, as .txt so that a
# double-click opens them.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES DESTINATION . RENAME THIRD-PARTY-NOTICES.txt)
# The Windows user's README (the repository's is the developers'), with
# the line ends Notepad and type show right.
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

set(CPACK_GENERATOR NSIS64 ZIP)
set(CPACK_PACKAGE_NAME vurn-calibration)
set(CPACK_PACKAGE_VENDOR "VURN Calibration developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calibrate the analog inputs and servo gauges of a VURN installation")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "VURN Calibration")
set(CPACK_PACKAGE_FILE_NAME vurn-calibration-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)

# A 64-bit installer, like the programs it installs: it runs where 32-bit
# programs cannot (a Wine without its 32-bit half, say).
set(CPACK_NSIS_DEFINES "  Target amd64-unicode")
set(CPACK_NSIS_PACKAGE_NAME "VURN Calibration")
set(CPACK_NSIS_DISPLAY_NAME "VURN Calibration")
set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\\\vurn-calibration.exe)
set(CPACK_NSIS_MUI_ICON ${VURN_ICON})
set(CPACK_NSIS_MUI_UNIICON ${VURN_ICON})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The product's name at the foot of each page, not the NSIS version (given
# here: CPack's own setting adds a trim that makensis off Windows refuses).
string(APPEND CPACK_NSIS_DEFINES "
  BrandingText 'VURN Calibration ${PROJECT_VERSION}'")
# Drawn at the screen's DPI by Windows itself, so its text stays sharp.
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# No header image: NSIS would stretch a stock bitmap, blurred at 150 %.
set(CPACK_NSIS_INSTALLER_ICON_CODE "!undef MUI_HEADERIMAGE")
# The welcome and finish pages' picture: the dial on its dark ground, made
# at the size those pages have at 150 % (246 x 471), which 100 % shrinks;
# 256 colours, as the pages show no 24-bit picture of this width.
set(VURN_NSIS_SIDE_IMAGE ${CMAKE_BINARY_DIR}/installer-side.bmp)
add_custom_command(OUTPUT ${VURN_NSIS_SIDE_IMAGE}
  COMMAND ${VURN_RSVG_CONVERT} -w 180 -h 180 ${CMAKE_SOURCE_DIR}/packaging/org.vurn.Calibration.svg -o installer-dial.png
  COMMAND ${VURN_CONVERT} -size 246x471 xc:#2e3436 installer-dial.png -gravity north -geometry +0+72 -composite
          -colors 256 -type Palette BMP3:${VURN_NSIS_SIDE_IMAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/org.vurn.Calibration.svg WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
add_custom_target(vurn_installer_image ALL DEPENDS ${VURN_NSIS_SIDE_IMAGE})
set(CPACK_NSIS_MUI_WELCOMEFINISHPAGE_BITMAP ${VURN_NSIS_SIDE_IMAGE})
set(CPACK_NSIS_MUI_UNWELCOMEFINISHPAGE_BITMAP ${VURN_NSIS_SIDE_IMAGE})
# The Start-menu page offers the folder "VURN Calibration" (the shortcuts go
# into it) or no shortcuts at all; the programs' folder is not put on PATH.
set(CPACK_NSIS_MODIFY_PATH OFF)

# The tool reads names files from the folder it starts in, and the stand-in
# writes its store there: the installer makes a work folder everyone can
# write to and gives it the demo's names file, shortcuts or not; the
# shortcut starts the tool in it.
set(VURN_NSIS_WORK_DIR "$DOCUMENTS\\\\VURN Calibration")
set(VURN_NSIS_WORK_NAMES "${VURN_NSIS_WORK_DIR}\\\\demo_ObjectNames.txt")

# The finish page offers to start the tool in the work folder, as its
# Start-menu entry does, and to show the README.
string(APPEND CPACK_NSIS_DEFINES "
  !define MUI_FINISHPAGE_RUN
  !define MUI_FINISHPAGE_RUN_TEXT 'Run VURN Calibration'
  !define MUI_FINISHPAGE_RUN_FUNCTION vurnRunTool
  !define MUI_FINISHPAGE_SHOWREADME '$INSTDIR\\\\README.txt'
  !define MUI_FINISHPAGE_SHOWREADME_TEXT 'Show the README'
  !define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
  Function vurnRunTool
    SetOutPath '${VURN_NSIS_WORK_DIR}'
    ExecShell '' '$INSTDIR\\\\bin\\\\vurn-calibration.exe'
  FunctionEnd")
# The uninstaller's Start-menu entry says what it uninstalls.
set(VURN_NSIS_MENU "$SMPROGRAMS\\\\$STARTMENU_FOLDER")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  CreateDirectory '${VURN_NSIS_WORK_DIR}'
  IfFileExists '${VURN_NSIS_WORK_NAMES}' +2 0
    CopyFiles /SILENT '$INSTDIR\\\\demo\\\\demo_ObjectNames.txt' '${VURN_NSIS_WORK_DIR}'
  IfFileExists '${VURN_NSIS_MENU}\\\\Uninstall.lnk' 0 +3
    Delete '${VURN_NSIS_MENU}\\\\Uninstall VURN Calibration.lnk'
    Rename '${VURN_NSIS_MENU}\\\\Uninstall.lnk' '${VURN_NSIS_MENU}\\\\Uninstall VURN Calibration.lnk'")
set(CPACK_NSIS_CREATE_ICONS_EXTRA "
  SetOutPath '${VURN_NSIS_WORK_DIR}'
  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\VURN Calibration.lnk' '$INSTDIR\\\\bin\\\\vurn-calibration.exe' '' '$INSTDIR\\\\bin\\\\vurn-calibration.exe' 0
  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\VURN Stand-in Server.lnk' '$INSTDIR\\\\bin\\\\vurn-sim.exe' '' '$INSTDIR\\\\bin\\\\vurn-sim.exe' 0
  SetOutPath '$INSTDIR'")
# Before the programs' folder goes: what the stand-in makes beside its store
# where it was started in the programs' folder (with --store, or by an
# earlier version, whose default store was there) goes, so that the folder
# does not stay; the work folder's names file is removed
# only while it is byte for byte the one shipped (still in demo\), and the
# work folder only when nothing else is in it; the user's files stay.
set(vurn_nsis_made "")
foreach(folder "$INSTDIR" "$INSTDIR\\\\bin" "$INSTDIR\\\\demo")
  foreach(file vurn-sim-calibrations.txt vurn-sim-calibrations.txt.lock vurn-sim-calibrations.txt.vurn-tmp)
    string(APPEND vurn_nsis_made "
  Delete '${folder}\\\\${file}'")
  endforeach()
endforeach()
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "${vurn_nsis_made}
  ClearErrors
  FileOpen $R1 '${VURN_NSIS_WORK_NAMES}' r
  IfErrors vurnNamesKept
  FileOpen $R2 '$INSTDIR\\\\demo\\\\demo_ObjectNames.txt' r
  IfErrors vurnCloseWorkNames
  vurnCompareByte:
    FileReadByte $R1 $R3
    IfErrors vurnWorkNamesEnded
    FileReadByte $R2 $R4
    IfErrors vurnNamesDiffer
    IntCmp $R3 $R4 vurnCompareByte vurnNamesDiffer vurnNamesDiffer
  vurnWorkNamesEnded:
    FileReadByte $R2 $R4
    IfErrors 0 vurnNamesDiffer
    FileClose $R1
    FileClose $R2
    Delete '${VURN_NSIS_WORK_NAMES}'
    Goto vurnNamesKept
  vurnNamesDiffer:
    FileClose $R2
  vurnCloseWorkNames:
    FileClose $R1
  vurnNamesKept:
  RMDir '${VURN_NSIS_WORK_DIR}'")
# Run twice, once for each way the uninstaller finds the Start-menu folder:
# the shortcut goes, and the vendor's registry key, which the uninstaller's
# own removal of the key below it leaves empty.
set(CPACK_NSIS_DELETE_ICONS_EXTRA "
  Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\VURN Calibration.lnk'
  Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\VURN Stand-in Server.lnk'
  Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Uninstall VURN Calibration.lnk'
  DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'")

# The zip has no shortcut: a double-click on this starts the tool in demo\,
# beside the demo's names file.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vurn-calibration-demo.cmd DESTINATION .)

# The installer's name says what it is: vurn-calibration-VERSION-win64-setup.exe.
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackOptions.cmake.in ${CMAKE_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackOptions.cmake)

include(CPack)
