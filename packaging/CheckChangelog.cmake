# The package's changelog must have an entry for the version it is built
# for: a new project version needs a new entry at the top.
#
# cmake -DCHANGELOG=file -DVERSION=x.y.z -P CheckChangelog.cmake
file(STRINGS ${CHANGELOG} top LIMIT_COUNT 1)
if(NOT top MATCHES "^vurn-calibration \\(([^)]*)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: the first line is not a changelog entry: ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG}: the newest entry is for ${CMAKE_MATCH_1}, the project is ${VERSION}")
endif()
