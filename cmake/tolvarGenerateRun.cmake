# The build step of tolvar_generate (tolvarGenerate.cmake), run with cmake -P:
# when EXTRACTED is set, tolvar -extract GRAMMAR writes the grammar there; then
# tolvar GRAMMAR -gen START -cpp -no-main OPTIONS... writes the parser to OUTPUT.
# Each file is written under a temporary name and renamed once tolvar has
# succeeded, so that a failed run leaves no file for the next build to take as
# up to date; its messages are shown, and the step fails.

function(run_tolvar output)
  execute_process(COMMAND ${TOLVAR} ${ARGN} OUTPUT_FILE ${output}.tmp ERROR_VARIABLE messages
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${output}.tmp)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "tolvar ${command} failed (${status}):\n${messages}")
  endif()
  file(RENAME ${output}.tmp ${output})
endfunction()

if(EXTRACTED)
  run_tolvar(${EXTRACTED} -extract ${GRAMMAR})
  set(GRAMMAR ${EXTRACTED})
endif()
run_tolvar(${OUTPUT} ${GRAMMAR} -gen ${START} -cpp -no-main ${OPTIONS})
