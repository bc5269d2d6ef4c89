# What each command of nimbrelle-cli costs: the test build of the tool
# (${CLI}, with NIMBRELLE_TEST_COUNTS set) prints how many cities it loaded
# and how many calculations it ran (tables and storms take their
# intensities from the loaded city through their engine, not from the
# calculation of a report). A command about one city loads that city
# alone, and calc calculates once, whatever the province's other cities hold;
# a batch loads each city of its rows once. Only a command that draws starts
# a GUI application.
include(${CMAKE_CURRENT_LIST_DIR}/run_cli.cmake)
set(batch_file "${WORK_DIR}/cli_costs_batch.csv")
file(WRITE "${batch_file}" "province,city,formula,P,t,k,F,psi
北京,北京(经典版),1,2,10,1,500,0.65
北京,北京(经典版),1,5,30,1,500,0.65
广东,深圳西部流域,,5,30,1,1000,0.9
北京,北京(经典版),1,3,10,1,500,0.65
")
set(picture "${WORK_DIR}/cli_costs.png")
# Each case: the command's words (";" between them) | the loads and calculations it costs.
foreach(case
    "calc;北京;北京|1;1"
    "calc;吉林;长春;--formula;2;--P;5|1;1"
    "calc;广东;深圳西部流域;--P;5;--t;30|1;1"
    "calc;广东;广州(长历时单一重现期)|1;1"
    "calc;四川;成都;--P;0.5|1;0"
    "picture;广东;深汕特别合作区;--out;${picture}|1;1"
    "table;北京;北京(经典版);--P;2,5;--t;10,20|1;0"
    "storm;广东;广州;--P;2|1;0"
    "batch;${batch_file}|2;4")
  string(REPLACE "|" ";" parts "${case}")
  list(POP_BACK parts calculations)
  list(POP_BACK parts loads)
  execute_process(COMMAND ${CLI} ${parts} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT err MATCHES "city loads ${loads}, calculations ${calculations}\r?\n$")
    message(FATAL_ERROR "nimbrelle-cli ${parts} (exit ${rc}) should load ${loads} cities and calculate "
                        "${calculations} times:\n${err}")
  endif()
endforeach()
# The commands that draw nothing start no GUI application: they run where no
# Qt platform can start, and pay nothing for the platform and its fonts.
foreach(words "calc;北京;北京" "eval;1" "batch;${batch_file}" "table;北京;北京(经典版)")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=none ${CLI} ${words}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nimbrelle-cli ${words} needs no Qt platform, yet it ended with ${rc}:\n${err}")
  endif()
endforeach()
file(REMOVE "${batch_file}" "${picture}")
