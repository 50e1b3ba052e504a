# Installs the build into an empty DESTDIR, compares the files that land
# there with the expected list and checks that the desktop entry's program
# (the script that starts the tool in the user's work folder), what that
# script starts and copies, and the icon are among them.
#
# cmake -DBUILD_DIR=... -DPREFIX=... -DEXPECTED=list -DDESKTOP_ENTRY=path
#       -DWORK_DIR=... -P CheckInstallTree.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(ENV{DESTDIR} ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

# Paths relative to DESTDIR, so that a file installed outside the prefix
# shows too.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
file(STRINGS ${EXPECTED} expected_in_prefix)
set(expected "")
foreach(path ${expected_in_prefix})
  string(REGEX REPLACE "^/" "" full "${PREFIX}/${path}")
  list(APPEND expected ${full})
endforeach()
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${installed})
  set(unexpected ${installed})
  list(REMOVE_ITEM unexpected ${expected})
  message(FATAL_ERROR "installed files differ from ${EXPECTED}\n"
                      "missing: ${missing}\nnot expected: ${unexpected}")
endif()

set(root ${WORK_DIR}${PREFIX})
file(STRINGS ${root}/${DESKTOP_ENTRY} entry)
foreach(key Exec Icon)
  set(${key} "")
  foreach(line ${entry})
    if(line MATCHES "^${key}=(.*)$")
      set(${key} ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
execute_process(COMMAND test -x ${WORK_DIR}${Exec} RESULT_VARIABLE not_executable)
if(NOT not_executable EQUAL 0)
  message(FATAL_ERROR "the desktop entry's Exec=${Exec} is not an installed program")
endif()
# Exec is the script that starts the tool in the user's work folder and
# gives a new one the demo's names: both must be installed.
file(STRINGS ${WORK_DIR}${Exec} script)
foreach(variable tool demo_names)
  set(path "")
  foreach(line ${script})
    if(line MATCHES "^${variable}='(.*)'$")
      set(path ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(path STREQUAL "" OR NOT EXISTS ${WORK_DIR}${path})
    message(FATAL_ERROR "${Exec}: ${variable}='${path}' is not installed")
  endif()
endforeach()
list(FILTER installed INCLUDE REGEX "/icons/hicolor/scalable/apps/${Icon}\\.svg$")
if(NOT installed)
  message(FATAL_ERROR "the desktop entry's Icon=${Icon} names no installed icon")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
