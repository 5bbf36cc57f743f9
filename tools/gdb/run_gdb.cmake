# SPDX-License-Identifier: MIT
# Runs GDB in batch mode on PROGRAM with the commands of SCRIPT (the printers are sourced from
# PRINTERS first) and compares every value line it prints ("$1 = ...") with EXPECTED.
execute_process(
  COMMAND "${GDB}" -nx -batch -iex "set debuginfod enabled off" -iex "set pagination off"
          -ex "source ${PRINTERS}" -x "${SCRIPT}" "${PROGRAM}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
# Addresses change from run to run.
string(REGEX REPLACE "0x[0-9a-f]+" "0x…" out "${out}")
string(REGEX MATCHALL "(^|\n)\\$[0-9]+ = [^\n]*" values "${out}")
set(got "")
foreach(v IN LISTS values)
  string(STRIP "${v}" v)
  string(APPEND got "${v}\n")
endforeach()
file(READ "${EXPECTED}" expected)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "gdb printed, with status ${rc}:\n${got}--- expected:\n${expected}"
                      "--- full output:\n${out}\n${err}")
endif()
