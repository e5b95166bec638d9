# Runs the real catchment's control file in a folder of its own: the data's
# files are linked into data/ (the program writes derived grids beside the
# grids it reads, and the data folder stays as it is), results go to out/.
# Prints where the routed discharge, its fit block and the yearly sums are.
# Then draws the hydrograph and a map with plot_run.py where it can.
#   cmake -DPROGRAM=... -DDATA=... -DCONTROL=... -DWORK=... [-DPYTHON=... -DPLOT=...]
#         -P RunRealCatchment.cmake
if(NOT EXISTS "${DATA}/dem.asc")
  message(FATAL_ERROR "the real catchment is not at ${DATA}: "
                      "set TALVORUN_REALDATA_DIR to the folder that holds testdomain-500m")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/data" "${WORK}/out")
file(GLOB entries RELATIVE "${DATA}" "${DATA}/*")
foreach(entry IN LISTS entries)
  file(CREATE_LINK "${DATA}/${entry}" "${WORK}/data/${entry}" SYMBOLIC)
endforeach()
get_filename_component(name "${CONTROL}" NAME)
file(COPY "${CONTROL}" DESTINATION "${WORK}")
execute_process(COMMAND "${PROGRAM}" "${name}" WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${name} ended with status ${status}; its messages are above, "
                      "the run's log in ${WORK}/modell.log")
endif()
file(STRINGS "${WORK}/out/qgko.stat" fit REGEX "^[A-Z][A-Z. -]+\t0\t")
list(JOIN fit "\n  " fit)
file(GLOB yearly RELATIVE "${WORK}/out" "${WORK}/out/*00.sum")
list(TRANSFORM yearly REPLACE "_[0-9][0-9]00\\.sum$" "")
list(REMOVE_DUPLICATES yearly)
list(JOIN yearly " " yearly)
message(STATUS "${name}: status 0, run in ${WORK}
  routed discharge (mm per day, subbasins 1 and 2): out/qgko.stat
  its fit block: the lines after the first dash line of out/qgko.stat; at shift 0:
  ${fit}
  yearly sums (mm per year, binary grids, YY the year): out/<name>_YY00.sum of ${yearly}
  subbasin means every day: out/*.sta and out/*.stat")
# The hydrograph beside the observed one and a map of the run's real
# evapotranspiration of 1991, where matplotlib is there (the reference runs
# give no PLOT and draw nothing). The outlet gauge alone: the other gauge's
# observed values are far above what its area can yield.
if(PYTHON AND PLOT)
  execute_process(COMMAND "${PYTHON}" "${PLOT}" "${WORK}" --observed data/observed_mm.txt
                          --outlets 2
                          --grid out/etr_9100.sum --out "${WORK}/pictures"
                  RESULT_VARIABLE drawn OUTPUT_VARIABLE pictures ERROR_VARIABLE why)
  if(drawn EQUAL 0)
    string(STRIP "${pictures}" pictures)
    string(REPLACE "\n" "\n  " pictures "${pictures}")
    message(STATUS "pictures (PNG):\n  ${pictures}")
  else()
    message(STATUS "no pictures: ${why}")
  endif()
elseif(PLOT)
  message(STATUS "no pictures: python3 was not found when the build was configured")
endif()
