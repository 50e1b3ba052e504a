# `make package`: a Debian package of everything `cmake --install` installs.
# Build it with CMAKE_INSTALL_PREFIX=/usr: the desktop entry and the man
# pages name installed paths, fixed when configuring.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vurn-calibration)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# There is no mailing address yet; .invalid is reserved for names that
# cannot exist (localhost is refused by lintian).
set(CPACK_PACKAGE_CONTACT "VURN Calibration developers <developers@vurn-calibration.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calibrate the analog inputs and servo gauges of a VURN installation")
# The extended description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
A desktop tool that connects over TCP to a VURN server, lists the analog
inputs and servo gauges of its installation with their names and
calibration state, and calibrates the one you pick with a step-by-step
wizard (vurn-calibration). Also vurn-cal, which lists, checks, backs up,
restores and watches calibrations from the command line, and vurn-sim, a
stand-in server with a demo installation.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
