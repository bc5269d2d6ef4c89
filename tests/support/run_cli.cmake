# run_cli(EXPECTED_RC ARGS...): runs nimbrelle-cli (${CLI}) as a user would,
# fails the test on another exit status, and leaves what it printed in
# cli_out and cli_err.
function(run_cli expected_rc)
  execute_process(COMMAND ${CLI} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "nimbrelle-cli ${ARGN}: exit ${rc}, expected ${expected_rc}\n${out}\n${err}")
  endif()
  set(cli_out "${out}" PARENT_SCOPE)
  set(cli_err "${err}" PARENT_SCOPE)
endfunction()
