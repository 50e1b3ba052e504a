# What Windows shows of each program: the dial icon, the version and words in
# Explorer's Details, and a manifest. Each program calls
#
#   vurn_windows_resources(vurn-sim "A stand-in VURN server")
#
# next to its add_executable; WINDOWED for the tool, whose manifest is the
# toolkit's (the current common controls, each monitor's own DPI).

# The dial, made from the one drawing of it, every size Windows asks for.
find_program(VURN_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VURN_CONVERT convert REQUIRED)
set(VURN_ICON ${CMAKE_BINARY_DIR}/vurn-calibration.ico)
set(vurn_icon_svg ${CMAKE_SOURCE_DIR}/packaging/org.vurn.Calibration.svg)
set(vurn_icon_pngs)
set(vurn_icon_commands)
foreach(size 16 24 32 48 64 256)
  list(APPEND vurn_icon_pngs ${CMAKE_BINARY_DIR}/icon-${size}.png)
  list(APPEND vurn_icon_commands COMMAND ${VURN_RSVG_CONVERT} -w ${size} -h ${size} ${vurn_icon_svg}
                                 -o icon-${size}.png)
endforeach()
add_custom_command(OUTPUT ${VURN_ICON} ${vurn_icon_commands} COMMAND ${VURN_CONVERT} ${vurn_icon_pngs} ${VURN_ICON}
                   DEPENDS ${vurn_icon_svg} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
add_custom_target(vurn_icon DEPENDS ${VURN_ICON})

function(vurn_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "WINDOWED" "" "")
  set(VURN_RC_NAME ${target})
  set(VURN_RC_DESCRIPTION ${description})
  if(arg_WINDOWED)
    set(VURN_RC_MANIFEST "#define wxUSE_RC_MANIFEST 1\n#define wxUSE_DPI_AWARE_MANIFEST 2\n#include \"wx/msw/wx.rc\"")
  else()
    set(VURN_RC_MANIFEST "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${CMAKE_SOURCE_DIR}/cmake/windows/console.manifest\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
                              "${VURN_ICON};${CMAKE_SOURCE_DIR}/cmake/windows/console.manifest")
  add_dependencies(${target} vurn_icon)
endfunction()
