# Runs TOLVAR with ARGS (separated by "|") and writes its standard output to
# OUTPUT; fails when tolvar does.
string(REPLACE "|" ";" ARGS "${ARGS}")
execute_process(COMMAND ${TOLVAR} ${ARGS} OUTPUT_FILE ${OUTPUT}.tmp ERROR_VARIABLE messages
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "tolvar ${ARGS} failed:\n${messages}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
