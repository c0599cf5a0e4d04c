# Runs PROGRAM on INPUT (in the working directory) and fails unless its
# standard output is the text of EXPECTED.
execute_process(COMMAND ${PROGRAM} ${INPUT} OUTPUT_VARIABLE out RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} ${INPUT} exited ${status} and wrote:\n${out}\nexpected:\n${expected}")
endif()
