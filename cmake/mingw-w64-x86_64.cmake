# Cross-builds the programs for 64-bit Windows with Debian's MinGW-w64
# (POSIX threads, so std::thread works). Used by `make windows`:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVURN_WX_MSW=<the prefix scripts/build-wx-msw.sh prints> \
#         -DVURN_GTEST_MSW=<the prefix scripts/build-gtest-msw.sh prints> ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VURN_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VURN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VURN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VURN_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VURN_MINGW} ${VURN_WX_MSW} ${VURN_GTEST_MSW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each program is one .exe that needs no DLL Windows does not ship: the C and
# C++ runtimes and the thread library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The header-only libraries come from the build machine. Only their own
# folders are given to the compiler: the whole of /usr/include would put the
# build machine's C library in front of Windows'.
set(VURN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VURN_HOST_HEADERS})
foreach(entry asio asio.hpp CLI nlohmann)
  if(NOT EXISTS ${VURN_HOST_HEADERS}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${VURN_HOST_HEADERS}/${entry} SYMBOLIC)
  endif()
endforeach()
# GCC 12 for MinGW warns of a free of a non-heap pointer inside the standard
# library's own vector code at -O2: a false alarm there, not in this code.
set(CMAKE_CXX_FLAGS_INIT "-isystem ${VURN_HOST_HEADERS} -Wno-free-nonheap-object")
# Found through stand-ins for their CMake packages, which point here.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/windows CACHE PATH "")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/windows CACHE PATH "")
# Forced: a build tree configured before against another toolkit or test
# library (a new version, another cache folder) follows the prefixes given.
if(VURN_GTEST_MSW)
  set(GTest_DIR ${VURN_GTEST_MSW}/lib/cmake/GTest CACHE PATH "" FORCE)
endif()

if(VURN_WX_MSW)
  set(wxWidgets_CONFIG_EXECUTABLE ${VURN_WX_MSW}/bin/wx-config CACHE FILEPATH "" FORCE)
endif()
# Programs built here run under Wine: tests are listed and run through it,
# in a Wine folder of the build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
# Listed when ctest runs them, not while building: the build needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
