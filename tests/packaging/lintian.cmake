# SPDX-License-Identifier: MIT
# Runs lintian on the Debian packages in DIR and fails on any error, and on any warning whose tag
# ALLOWED (cmake/debian/lintian-allowed) does not list. Informational findings are shown, and
# fail too when their tag matches FAILING_INFO (scripts/package.sh: the hardening and stripping
# findings, which only its build with Debian's flags and strip settles).
#   -DLINTIAN=program -DDIR=folder -DALLOWED=file [-DFAILING_INFO=regex]
cmake_policy(VERSION 3.25)
file(GLOB debs "${DIR}/*.deb")
if(NOT debs)
  message(FATAL_ERROR "no .deb files in ${DIR}")
endif()
file(STRINGS "${ALLOWED}" lines REGEX "^[a-z0-9]")
set(allowed "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^ \t]+" tag "${line}")
  list(APPEND allowed "${tag}")
endforeach()
# Running as root draws a notice of lintian's own on standard error; the findings are on
# standard output.
execute_process(COMMAND "${LINTIAN}" --tag-display-limit 0 --display-info ${debs}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}")
string(REPLACE "\n" ";" findings "${out}")
set(failing "")
foreach(f IN LISTS findings)
  if(f MATCHES "^E: ")
    list(APPEND failing "${f}")
  elseif(f MATCHES "^W: [^:]+: ([^ ]+)" AND NOT CMAKE_MATCH_1 IN_LIST allowed)
    list(APPEND failing "${f}")
  elseif(FAILING_INFO AND f MATCHES "^I: [^:]+: ([^ ]+)" AND CMAKE_MATCH_1 MATCHES "^(${FAILING_INFO})$")
    list(APPEND failing "${f}")
  endif()
endforeach()
if(failing)
  list(JOIN failing "\n" failing)
  message(FATAL_ERROR "lintian findings not allowed (${ALLOWED}):\n${failing}")
endif()
# Status 1 with nothing shown would be lintian itself failing.
if(NOT rc EQUAL 0 AND NOT out MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian failed (${rc}): ${err}")
endif()
