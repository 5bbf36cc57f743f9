# SPDX-License-Identifier: MIT
# Makes the Windows .zip of the build tree BUILD_DIR with CPack into OUT, checks that it holds
# what a Windows user builds against (the DLLs, their import libraries, the headers and the
# CMake package, under one top folder) and unpacks it into OUT/root for the consumer build.
#   -DCPACK=... -DBUILD_DIR=... -DOUT=... -DTOP=folder -DFILES=relative;paths
cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/RunCPack.cmake")
kesbase_run_cpack(ZIP "${OUT}")
set(zip "${OUT}/${TOP}.zip")
if(NOT EXISTS "${zip}")
  message(FATAL_ERROR "no ${TOP}.zip in ${OUT}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${zip}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list ${zip}: ${rc}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
foreach(f IN LISTS FILES)
  if(NOT "${TOP}/${f}" IN_LIST entries)
    message(FATAL_ERROR "${TOP}.zip does not hold ${f}:\n${listing}")
  endif()
endforeach()
if(listing MATCHES "/internal/|_test")
  message(FATAL_ERROR "private headers in ${TOP}.zip:\n${listing}")
endif()
file(MAKE_DIRECTORY "${OUT}/root")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zip}" WORKING_DIRECTORY "${OUT}/root"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}: ${rc}")
endif()
