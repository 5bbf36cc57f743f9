# SPDX-License-Identifier: MIT
# One kesdict case: runs KESDICT with ARGS (a list) on INPUT (a file for standard input, or
# none), standard output to OUTPUT when given, and compares exit status, standard output and standard error with EXPECTED_RC and the
# files EXPECTED_OUT and EXPECTED_ERR (a missing file means: nothing is written there).
if(INPUT)
  set(input_option INPUT_FILE "${INPUT}")
else()
  set(input_option INPUT_FILE /dev/null)
endif()
# EMULATOR: what runs a program of a cross build (Wine), or empty.
# OUTPUT: a file standard output goes to (then nothing is expected of it), or none.
if(OUTPUT)
  set(output_option OUTPUT_FILE "${OUTPUT}")
else()
  set(output_option OUTPUT_VARIABLE out)
endif()
# ERRORS: a file standard error goes to (then nothing is expected of it), or none.
if(ERRORS)
  set(error_option ERROR_FILE "${ERRORS}")
else()
  set(error_option ERROR_VARIABLE err)
endif()
execute_process(COMMAND ${EMULATOR} "${KESDICT}" ${ARGS} ${input_option}
  ${output_option} ${error_option} RESULT_VARIABLE rc
  WORKING_DIRECTORY "${WORKDIR}")

set(failed FALSE)
if(NOT rc STREQUAL EXPECTED_RC)
  message(SEND_ERROR "exit status ${rc}, expected ${EXPECTED_RC}")
  set(failed TRUE)
endif()
set(streams out err)
if(ERRORS)
  set(streams out)
endif()
foreach(stream IN LISTS streams)
  string(TOUPPER "${stream}" upper)
  set(expected "")
  if(EXISTS "${EXPECTED_${upper}}")
    file(READ "${EXPECTED_${upper}}" expected)
  endif()
  if(NOT "${${stream}}" STREQUAL "${expected}")
    message(SEND_ERROR "std${stream} differs.\n--- expected\n${expected}--- got\n${${stream}}---")
    set(failed TRUE)
  endif()
endforeach()
