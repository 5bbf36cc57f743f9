# SPDX-License-Identifier: MIT
# The layering rules of the library's own sources, checked as text:
# - only the typed containers (kesbase_std/containers/) call a C list, hash-map or memory
#   service of wexautil; every other library, tool, fuzz or example source goes through TList
#   and TMap (unit tests beside their sources may call a service to test it);
# - headers that are not installed live in an internal/ folder of the layer that owns them, and
#   are included by direction: a folder may include its own internals and those of a layer below
#   it, never those of a layer above and never a sibling's. The layers, from the bottom:
#   wexautil, base, containers, text, then dictionary and localization side by side. Tests,
#   fuzz targets and benchmarks sit above every layer (they test the internals); kesdict, the
#   examples and the guide include none, as a user would; no installed header includes one; no
#   header outside internal/ is named as one (*Internal.h: it would be installed);
# - the hash map's internals (its published layout, seeds and inline hash) are named only in
#   wexautil/ and kesbase_std/containers/.
# Lists every line that breaks a rule and fails when there is one.
#   -DSOURCE_DIR=...
cmake_policy(VERSION 3.25)

# The rank of each layer; a folder reads the internals of a lower rank only.
set(rank_wexautil 0)
set(rank_base 1)
set(rank_containers 2)
set(rank_text 3)
set(rank_dictionary 4)
set(rank_localization 4)
set(rank_above 9)  # tests, fuzz, bench

# layer_of(path var): the layer a file belongs to (wexautil, base, ... ), "above" for the
# sources that test the internals, "user" for those that use the library as a user does.
function(layer_of path var)
  if(path MATCHES "^wexautil/")
    set(${var} wexautil PARENT_SCOPE)
  elseif(path MATCHES "^kesbase_std/([a-z]+)/")
    set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^(tests|fuzz|bench)/")
    set(${var} above PARENT_SCOPE)
  else()
    set(${var} user PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE checked RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/kesbase_std/*.h" "${SOURCE_DIR}/kesbase_std/*.cpp"
  "${SOURCE_DIR}/tools/*.h" "${SOURCE_DIR}/tools/*.cpp"
  "${SOURCE_DIR}/fuzz/*.h" "${SOURCE_DIR}/fuzz/*.cpp"
  "${SOURCE_DIR}/examples/*.h" "${SOURCE_DIR}/examples/*.cpp")
file(GLOB_RECURSE others RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/wexautil/*.h" "${SOURCE_DIR}/wexautil/*.cpp"
  "${SOURCE_DIR}/tests/*.h" "${SOURCE_DIR}/tests/*.cpp"
  "${SOURCE_DIR}/bench/*.h" "${SOURCE_DIR}/bench/*.cpp"
  "${SOURCE_DIR}/docs/*.h" "${SOURCE_DIR}/docs/*.cpp")
set(files ${checked} ${others})
set(broken "")
foreach(f IN LISTS files)
  string(REGEX MATCH "^kesbase_std/([a-z]+)/" folder "${f}")
  set(folder "${CMAKE_MATCH_1}")
  layer_of("${f}" layer)
  set(installed FALSE)
  if(f MATCHES "^(wexautil|kesbase_std)/.*\\.h$" AND NOT f MATCHES "(^|/)internal/|_test")
    set(installed TRUE)
    if(f MATCHES "Internal\\.h$")
      list(APPEND broken "${f}: named as an internal header, but outside internal/ it is installed")
    endif()
  endif()
  set(first_set FALSE)
  if(f IN_LIST checked)
    set(first_set TRUE)
  endif()
  file(STRINGS "${SOURCE_DIR}/${f}" lines)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    if(first_set AND NOT folder STREQUAL "containers" AND NOT f MATCHES "_test\\.cpp$"
       AND line MATCHES "(^|[^A-Za-z0-9_])(hashmap|list|memory)_[a-z_]+[ \t]*\\(")
      list(APPEND broken "${f}:${n}: a C service called outside the typed containers: ${line}")
    endif()
    if(line MATCHES "#[ \t]*include[ \t]*\"((wexautil|kesbase_std/[a-z]+)/internal/[^\"]+)\"")
      set(target "${CMAKE_MATCH_1}")
      layer_of("${target}" owner)
      if(installed)
        list(APPEND broken "${f}:${n}: an installed header includes a header that is not installed: ${line}")
      elseif(layer STREQUAL "user")
        list(APPEND broken "${f}:${n}: a user of the library includes its internals: ${line}")
      elseif(NOT owner STREQUAL layer)
        if(NOT rank_${owner} LESS rank_${layer})
          list(APPEND broken "${f}:${n}: the internals of ${owner}/, which is not below ${layer}/: ${line}")
        endif()
      endif()
    endif()
    if(first_set AND NOT folder STREQUAL "containers"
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
