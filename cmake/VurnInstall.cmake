# Install rules shared by the programs. Each program calls
# vurn_install_program next to its add_executable:
#
#   vurn_install_program(vurn-sim MANPAGE ${CMAKE_SOURCE_DIR}/man/vurn-sim.1.in
#                        COMPLETION ${CMAKE_SOURCE_DIR}/packaging/completion/vurn-sim)
#
# The man page is a template: @VAR@ names are replaced with CMake variables
# (VURN_DATADIR_FULL, PROJECT_VERSION, ...), so that the paths it gives are
# the ones this build installs to.
include(GNUInstallDirs)

# Demo data and what the desktop entry starts the tool in.
set(VURN_DATADIR ${CMAKE_INSTALL_DATADIR}/vurn-calibration)
set(VURN_DATADIR_FULL ${CMAKE_INSTALL_FULL_DATADIR}/vurn-calibration)
# The menu entry's start script.
set(VURN_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/vurn-calibration)
set(VURN_LIBEXECDIR_FULL ${CMAKE_INSTALL_FULL_LIBEXECDIR}/vurn-calibration)

find_program(VURN_GZIP gzip REQUIRED)

# Installs a file of the build tree compressed, as Debian wants man pages
# and changelogs. -n: no name or time stamp in the archive, so that the
# package builds the same every time.
function(vurn_install_gzipped file destination)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${VURN_GZIP} -9nkf ${file}
    DEPENDS ${file}
    VERBATIM)
  add_custom_target(${name}.gz ALL DEPENDS ${file}.gz)
  install(FILES ${file}.gz DESTINATION ${destination})
endfunction()

function(vurn_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANPAGE;COMPLETION" "")
  if(NOT arg_MANPAGE)
    message(FATAL_ERROR "vurn_install_program(${target}): MANPAGE is missing")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Windows has no man pages or bash; the README says how the programs are used.
  if(WIN32)
    return()
  endif()
  # Where Debian's bash-completion looks for a command's completion, by name.
  if(arg_COMPLETION)
    install(FILES ${arg_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()

  get_filename_component(page ${arg_MANPAGE} NAME_WLE)
  get_filename_component(section_suffix ${page} LAST_EXT)
  string(SUBSTRING ${section_suffix} 1 1 section)
  set(configured ${CMAKE_BINARY_DIR}/man/${page})
  configure_file(${arg_MANPAGE} ${configured} @ONLY)
  vurn_install_gzipped(${configured} ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
