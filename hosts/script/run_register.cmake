# Registers and unregisters the control file through `bxlist` on a registry
# file of its own (REGISTRY), then checks that a malformed registry file is
# refused with its name and line and left as it was.
function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env BXLIST_REGISTRY=${REGISTRY}
                          ${BXLIST} --ocx ${OCX} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status ${status} PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
# expect(MESSAGE CONDITION...): fails with MESSAGE unless the condition holds.
macro(expect what)
  if(NOT (${ARGN}))
    message(FATAL_ERROR "${what}")
  endif()
endmacro()

file(REMOVE ${REGISTRY})
file(WRITE ${REGISTRY} "# other software\n[Other\\Entry]\nName = \"kept\"\n")
run(register)
expect("register failed: ${err}" status EQUAL 0)
file(READ ${REGISTRY} text)
string(FIND "${text}" "DorvaneListView.ListView" progid)
string(FIND "${text}" "${OCX}" path)
string(FIND "${text}" "kept" other)
expect("the registry lacks the ProgID:\n${text}" NOT progid EQUAL -1)
expect("the registry lacks the file's path:\n${text}" NOT path EQUAL -1)
expect("registering lost another entry:\n${text}" NOT other EQUAL -1)

run(unregister)
expect("unregister failed: ${err}" status EQUAL 0)
file(READ ${REGISTRY} text)
string(FIND "${text}" "DorvaneListView.ListView" progid)
string(FIND "${text}" "kept" other)
expect("unregister left the ProgID:\n${text}" progid EQUAL -1)
expect("unregistering lost another entry:\n${text}" NOT other EQUAL -1)

file(WRITE ${REGISTRY} "this is no registry line\n")
run(register)
expect("a malformed registry was accepted" NOT status EQUAL 0)
string(REGEX MATCH "registry:1: " where "${err}")
expect("the refusal does not name the file and line: ${err}" where)
file(READ ${REGISTRY} text)
expect("the malformed registry was changed: ${text}" text STREQUAL "this is no registry line\n")
