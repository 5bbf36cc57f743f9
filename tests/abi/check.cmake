# SPDX-License-Identifier: MIT
# Checks one shared library's binary interface against its baseline in this folder.
#   -DABIDW=... -DABIDIFF=... -DLIBRARY=path/to/lib.so -DHEADERS=installed/include
#   -DBASELINE=tests/abi/<lib>.abi -DDUMP=build/.../<lib>.abi -DNOTE=build/.../<lib>.note
# With KESBASE_ABI_UPDATE=1 in the environment (scripts/update-abi-baseline.sh) the dump becomes
# the baseline instead; KESBASE_ABI_FORCE=1 lets it record an incompatible change without a
# new SONAME.
#
# The dump is abidw's description of the library: every exported function and variable and
# every type reachable from them, as far as the public headers declare it (HEADERS: the
# headers as installed, so internal ones never count). It needs a build with debug information.
# The outcome, from abidiff's exit status and its summary:
#   no change                                  passes
#   additions only (new functions, variables)  passes, with a note (raise the minor version)
#   anything else (removed or changed functions or variables, changed layouts, vtables or
#   records, a new SONAME)                      fails with abidiff's report
cmake_policy(VERSION 3.25)
set(UPDATE "$ENV{KESBASE_ABI_UPDATE}")
set(FORCE "$ENV{KESBASE_ABI_FORCE}")
get_filename_component(name "${BASELINE}" NAME_WE)
get_filename_component(dump_dir "${DUMP}" DIRECTORY)
file(MAKE_DIRECTORY "${dump_dir}")
file(REMOVE "${NOTE}")
# Paths and the build folder are left out, and type ids are hashes of the types, so that the
# same interface gives the same file in any checkout.
execute_process(COMMAND "${ABIDW}" --headers-dir "${HEADERS}" --drop-private-types --no-corpus-path
                        --short-locs --no-comp-dir-path --type-id-style hash
                        --out-file "${DUMP}" "${LIBRARY}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "abidw failed on ${LIBRARY} (${rc}):\n${err}")
endif()
file(READ "${DUMP}" dump_text)
if(NOT dump_text MATCHES "<class-decl ")
  message(FATAL_ERROR "abidw found no types in ${LIBRARY}: is it built with debug information (-g)?")
endif()

if(NOT EXISTS "${BASELINE}")
  if(UPDATE)
    file(COPY_FILE "${DUMP}" "${BASELINE}")
    message(STATUS "${name}: first baseline written to ${BASELINE}")
    return()
  endif()
  message(FATAL_ERROR "${name}: no baseline ${BASELINE} (scripts/update-abi-baseline.sh writes it)")
endif()

# The library itself is compared with the baseline: two dumps compared with each other draw a
# list of spurious member "insertions" in the report. It is read unfiltered: a header filter
# here would hide a change whose leaf is a type of a system header (a record's field turned
# from uint32_t into int32_t), and types private to the library cannot reach the boundary
# except as opaque declarations (the private blocks), which do not count as changes.
execute_process(COMMAND "${ABIDIFF}" "${BASELINE}" "${LIBRARY}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
# abidiff's status is a bit set: 1 error, 2 usage error, 4 ABI change, 8 incompatible change.
if(NOT rc MATCHES "^[0-9]+$" OR rc GREATER 15)
  message(FATAL_ERROR "abidiff did not run (${rc}):\n${err}")
endif()
math(EXPR tool_error "${rc} & 3")
math(EXPR changed "${rc} & 4")
math(EXPR incompatible "${rc} & 8")
if(tool_error)
  message(FATAL_ERROR "abidiff failed (${rc}):\n${err}\n${report}")
endif()
if(NOT changed)
  if(UPDATE)
    message(STATUS "${name}: no ABI change, baseline kept")
  endif()
  return()
endif()

# abidiff sets its "incompatible" bit for removals, but reports most other changes (a member
# added to an exported class, a record's field of another type, a new SONAME) only as changes:
# under this project's rule only additions are compatible, so anything removed or changed
# counts as incompatible.
set(only_additions TRUE)
if(incompatible OR report MATCHES "SONAME changed")
  set(only_additions FALSE)
endif()
string(REGEX MATCHALL "summary: [0-9]+ Removed(, [0-9]+ Changed)?" counts "${report}")
foreach(c IN LISTS counts)
  if(NOT c MATCHES "summary: 0 Removed(, 0 Changed)?$")
    set(only_additions FALSE)
  endif()
endforeach()

if(UPDATE)
  if(NOT only_additions AND NOT FORCE)
    file(STRINGS "${BASELINE}" old_soname REGEX "soname='[^']*'" LIMIT_COUNT 1)
    file(STRINGS "${DUMP}" new_soname REGEX "soname='[^']*'" LIMIT_COUNT 1)
    string(REGEX MATCH "soname='[^']*'" old_soname "${old_soname}")
    string(REGEX MATCH "soname='[^']*'" new_soname "${new_soname}")
    if(old_soname STREQUAL new_soname)
      message("${report}")
      message(FATAL_ERROR "${name}: the change above is incompatible but the SONAME is still "
        "${new_soname}: raise the major version in CMakeLists.txt first (it is the SOVERSION), "
        "or pass --force for a major version not released yet.")
    endif()
  endif()
  file(COPY_FILE "${DUMP}" "${BASELINE}")
  message("${report}")
  message(STATUS "${name}: baseline rewritten (${BASELINE}) with the changes above")
  return()
endif()

if(only_additions)
  string(CONCAT text "NOTE: ${name}: compatible ABI additions against ${BASELINE}; the "
    "release that ships them raises the minor version, and scripts/update-abi-baseline.sh "
    "records them.\n\n${report}")
  file(WRITE "${NOTE}" "${text}")
  message("${text}")
  return()
endif()
# The report goes out as abidiff wrote it (an error message would be reflowed).
message("abidiff ${BASELINE} ${LIBRARY} (status ${rc}):\n\n${report}")
message(FATAL_ERROR "${name}: INCOMPATIBLE ABI change against ${BASELINE} (report above: "
  "something removed or changed, not only added).\n"
  "If the change is meant: raise the major version in CMakeLists.txt (it is the SOVERSION), run "
  "scripts/update-abi-baseline.sh and commit the new baseline with the change; otherwise keep "
  "the interface as it was.")
