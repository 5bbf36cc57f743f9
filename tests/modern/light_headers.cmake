# SPDX-License-Identifier: MIT
# Each installed header, included alone as C++17 and as C++20, pulls in none of the heavy
# standard headers a caller would pay for on every include: <functional>, <iostream>, <regex>,
# <cmath> (a header that truly needs one is listed in NEEDED as "header=standard header"). Lists every
# header that does and the standard header it brings, and fails when there is one.
#   -DCXX=compiler -DSOURCE_DIR=... -DINCLUDES=dir;dir -DOUT=folder [-DNEEDED=...]
cmake_policy(VERSION 3.25)
set(heavy functional iostream regex cmath)
# The headers the install rules install (KesbaseInstall.cmake): every .h of the two libraries
# but the layers' internal/ headers and the tests.
file(GLOB_RECURSE headers RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/wexautil/*.h"
  "${SOURCE_DIR}/kesbase_std/*.h")
list(FILTER headers EXCLUDE REGEX "(^|/)internal/|_test")
list(APPEND headers kesbase_std/Version.h)
set(flags "")
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags "-I${dir}")
endforeach()
file(MAKE_DIRECTORY "${OUT}")
set(heavy_pattern "")
list(JOIN heavy "|" heavy_pattern)
set(broken "")
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER "${header}" name)
  set(source "${OUT}/${name}.cpp")
  file(WRITE "${source}" "#include \"${header}\"\n")
  foreach(standard 17 20)
    execute_process(COMMAND "${CXX}" -std=c++${standard} -M ${flags} "${source}"
      OUTPUT_VARIABLE deps ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      list(APPEND broken "${header} (C++${standard}) does not compile alone: ${err}")
      continue()
    endif()
    string(REGEX MATCHALL "/(${heavy_pattern})[ \t\r\n\\\\]" found "${deps} ")
    list(REMOVE_DUPLICATES found)
    foreach(f IN LISTS found)
      string(REGEX REPLACE "^/|[ \t\r\n\\\\]$" "" std_header "${f}")
      if(NOT "${header}=${std_header}" IN_LIST NEEDED)
        list(APPEND broken "${header} (C++${standard}) pulls in <${std_header}>")
      endif()
    endforeach()
  endforeach()
endforeach()
if(broken)
  list(JOIN broken "\n  " text)
  message(FATAL_ERROR "public headers heavier than they need to be:\n  ${text}")
endif()
list(LENGTH headers count)
message(STATUS "${count} public headers, none pulling in <${heavy_pattern}>")
