# Copies an example catchment into a fresh folder and runs the program on
# it there, so that the source tree stays as it is. Fails unless the run
# ends with status 0 and its outputs exist.
#   cmake -DPROGRAM=... -DSOURCE=... -DWORK=... -DCONTROL=... -DOUTPUTS=a,b -P RunExample.cmake
file(REMOVE_RECURSE "${WORK}")
file(COPY "${SOURCE}/" DESTINATION "${WORK}")
execute_process(COMMAND "${PROGRAM}" "${CONTROL}" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CONTROL} ended with status ${status}")
endif()
string(REPLACE "," ";" outputs "${OUTPUTS}")
foreach(output IN LISTS outputs)
  if(NOT EXISTS "${WORK}/${output}")
    message(FATAL_ERROR "${CONTROL} did not write ${output}")
  endif()
endforeach()
message(STATUS "${CONTROL}: status 0, outputs in ${WORK}")
