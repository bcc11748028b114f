# Runs `bxlist run SCRIPT` and passes only when the run fails (non-zero exit)
# and its stderr matches PATTERN.
execute_process(COMMAND ${BXLIST} --ocx ${OCX} run ${SCRIPT}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "exit status: ${status}\nstderr:\n${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "the script succeeded; it should have failed")
endif()
if(NOT err MATCHES "${PATTERN}")
  message(FATAL_ERROR "stderr does not match \"${PATTERN}\"")
endif()
