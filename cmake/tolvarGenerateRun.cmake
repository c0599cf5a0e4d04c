# The build step of tolvar_generate (tolvarGenerate.cmake), run with cmake -P:
# when EXTRACTED is set, tolvar -extract GRAMMAR writes the grammar there; then
# tolvar GRAMMAR -gen START -cpp -no-main OPTIONS... writes the parser to OUTPUT.
# Each file is written under a temporary name and renamed once tolvar has
# succeeded: a failed run writes nothing that the next build could take as up
# to date, shows tolvar's messages, and fails the step.

function(run_tolvar output)
  execute_process(COMMAND ${TOLVAR} ${ARGN} OUTPUT_FILE ${output}.tmp ERROR_VARIABLE messages
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${output}.tmp)
    # The messages as tolvar wrote them (an error message would rewrap them).
    message(NOTICE "${messages}")
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "tolvar ${command} failed (${status})")
  endif()
  file(RENAME ${output}.tmp ${output})
endfunction()

if(EXTRACTED)
  run_tolvar(${EXTRACTED} -extract ${GRAMMAR})
  set(GRAMMAR ${EXTRACTED})
endif()
run_tolvar(${OUTPUT} ${GRAMMAR} -gen ${START} -cpp -no-main ${OPTIONS})
