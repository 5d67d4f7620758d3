# Runs cmake/check_layering.cmake on a fixture tree and compares what it
# reports with what is expected. FIXTURE is the tree, RULES its layering (as
# for the build), EXPECTED the list of "file includes header" findings; an
# empty EXPECTED means the check must pass.
cmake_minimum_required(VERSION 3.20)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} "-DRULES=${RULES}"
          -P ${CHECK_SCRIPT}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)

string(REGEX MATCHALL "src/[^ \n]+ includes [^ \n]+" found "${output}")
if(NOT found STREQUAL EXPECTED)
  message(FATAL_ERROR "findings: [${found}], expected: [${EXPECTED}]\n${output}")
endif()
if(EXPECTED AND result EQUAL 0)
  message(FATAL_ERROR "the check reported includes against the layering but passed")
endif()
if(NOT EXPECTED AND NOT result EQUAL 0)
  message(FATAL_ERROR "the check failed on a tree without findings:\n${output}")
endif()
