# SPDX-License-Identifier: MIT
# The layering rules of the library's own sources, checked as text:
# - only the typed containers (kesbase_std/containers/) call a C list, hash-map or memory
#   service of wexautil; every other library, tool, fuzz or example source goes through TList
#   and TMap (unit tests beside their sources may call a service to test it);
# - a kesbase_std folder's internal/ headers are included from that folder only;
# - the hash map's internals (its published layout, seeds and inline hash) are named only in
#   wexautil/ and kesbase_std/containers/.
# Lists every line that breaks a rule and fails when there is one.
#   -DSOURCE_DIR=...
cmake_policy(VERSION 3.25)
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/kesbase_std/*.h" "${SOURCE_DIR}/kesbase_std/*.cpp"
  "${SOURCE_DIR}/tools/*.h" "${SOURCE_DIR}/tools/*.cpp"
  "${SOURCE_DIR}/fuzz/*.h" "${SOURCE_DIR}/fuzz/*.cpp"
  "${SOURCE_DIR}/examples/*.h" "${SOURCE_DIR}/examples/*.cpp")
set(broken "")
foreach(f IN LISTS files)
  string(REGEX MATCH "^kesbase_std/([a-z]+)/" folder "${f}")
  set(folder "${CMAKE_MATCH_1}")
  file(STRINGS "${SOURCE_DIR}/${f}" lines)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    if(NOT folder STREQUAL "containers" AND NOT f MATCHES "_test\\.cpp$"
       AND line MATCHES "(^|[^A-Za-z0-9_])(hashmap|list|memory)_[a-z_]+[ \t]*\\(")
      list(APPEND broken "${f}:${n}: a C service called outside the typed containers: ${line}")
    endif()
    if(line MATCHES "#include \"kesbase_std/([a-z]+)/internal/"
       AND NOT CMAKE_MATCH_1 STREQUAL folder)
      list(APPEND broken "${f}:${n}: another folder's internal header: ${line}")
    endif()
    if(NOT folder STREQUAL "containers"
       AND line MATCHES "wexautil/internal/Hash|wexautil::internal::(MapLayout|HashSeeds|findValue|findEntry|probeSlot)")
      list(APPEND broken "${f}:${n}: the hash map's internals outside the containers: ${line}")
    endif()
  endforeach()
endforeach()
if(broken)
  list(JOIN broken "\n  " text)
  message(FATAL_ERROR "layering rules broken:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "layering rules hold in ${count} sources")
