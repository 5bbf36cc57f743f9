# SPDX-License-Identifier: MIT
# Builds the API reference into OUTPUT and fails when Doxygen warns or writes no index page.
file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${OUTPUT}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "KESBASE_DOCS_OUTPUT=${OUTPUT}"
                        "KESBASE_SOURCE_DIR=${SOURCE_DIR}" "${DOXYGEN}" "${DOXYFILE}"
  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "doxygen failed (${rc}):\n${out}\n${err}")
endif()
file(READ "${OUTPUT}/warnings.log" warnings)
if(NOT warnings STREQUAL "")
  message(FATAL_ERROR "doxygen warnings:\n${warnings}")
endif()
if(NOT EXISTS "${OUTPUT}/html/index.html")
  message(FATAL_ERROR "no ${OUTPUT}/html/index.html")
endif()
