# Runs rainobj on the sample in a fresh scratch folder, as a user would: the three input files
# under their fixed names in the working folder. The report is GBK; it is shown through iconv so
# that a UTF-8 terminal can read it. The object files stay GBK.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${SAMPLE}/12072208.000" "${SAMPLE}/12072020.036" "${SAMPLE}/sta2513.dat" DESTINATION "${WORK}")
execute_process(
  COMMAND "${RAINOBJ}"
  COMMAND iconv -f GBK -t UTF-8
  WORKING_DIRECTORY "${WORK}"
  RESULTS_VARIABLE results)
list(GET results 0 rainobj_status)
if(NOT rainobj_status EQUAL 0)
  message(FATAL_ERROR "rainobj ended with status ${rainobj_status}")
endif()
message(STATUS "Object files written to ${WORK}: com_ob.txt com_ec.txt mat_ob.txt mat_ec.txt")
