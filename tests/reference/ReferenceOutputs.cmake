# Runs one of the reference runs and compares the md5 of every file it
# writes with tests/reference/outputs.md5, or with MODE=update rewrites that
# run's lines of the manifest (the other runs' lines stay). On the day an
# output is meant to change:
#   cmake --build build --target update-reference-outputs
# Left out: modell.log and the compiled control file *.$$$ (they carry the
# run's paths and dates), the run's lock file *.lock (its process id), the
# control file itself, the inputs copied or
# linked into the run's folder.
#   cmake -DRUN=valley|valley_glacier|realcatchment-january -DWORK=... -DMANIFEST=...
#         [-DMODE=update] -DPROGRAM=... then for the examples -DSOURCE=...
#         -DCONTROL=... -DOUTPUTS=a,b, for the real catchment -DDATA=... -DCONTROL=...
#         -P ReferenceOutputs.cmake
get_filename_component(here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
set(examples "${here}/../../examples")
if(RUN STREQUAL "realcatchment-january")
  if(NOT EXISTS "${DATA}/dem.asc")
    # ctest counts this line as a skip
    message("SKIPPED: the real catchment is not at ${DATA}")
    return()
  endif()
  # January 1989 of the shipped control file: only its end date moves.
  file(READ "${CONTROL}" text)
  string(REGEX REPLACE "\\$set \\$end_month = [^\n]*" "$set $end_month = 1" text "${text}")
  string(REGEX REPLACE "\\$set \\$end_year = [^\n]*" "$set $end_year = 1989" text "${text}")
  string(REGEX REPLACE "\\$set \\$end_day = [^\n]*" "$set $end_day = 31" text "${text}")
  get_filename_component(name "${CONTROL}" NAME_WE)
  set(control "${WORK}-control/${name}-january.cntrl")
  file(WRITE "${control}" "${text}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DPROGRAM=${PROGRAM} -DDATA=${DATA}
                          -DCONTROL=${control} -DWORK=${WORK}
                          -P "${examples}/RunRealCatchment.cmake"
                  RESULT_VARIABLE status)
  get_filename_component(controlName "${control}" NAME)
  set(inputs "${controlName}")
else()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DPROGRAM=${PROGRAM} -DSOURCE=${SOURCE}
                          -DCONTROL=${CONTROL} -DWORK=${WORK} -DOUTPUTS=${OUTPUTS}
                          -P "${examples}/RunExample.cmake"
                  RESULT_VARIABLE status)
  file(GLOB_RECURSE inputs LIST_DIRECTORIES false RELATIVE "${SOURCE}" "${SOURCE}/*")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the ${RUN} run failed (status ${status}); its messages are above")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${WORK}" "${WORK}/*")
list(SORT files)
set(sums "")
foreach(f IN LISTS files)
  if(IS_SYMLINK "${WORK}/${f}" OR f STREQUAL "modell.log" OR f MATCHES "\\.\\$\\$\\$$"
     OR f MATCHES "\\.lock$")
    continue()
  endif()
  list(FIND inputs "${f}" input)
  if(NOT input EQUAL -1)
    continue()
  endif()
  file(MD5 "${WORK}/${f}" md5)
  list(APPEND sums "${md5}  ${RUN}/${f}")
endforeach()

set(manifest "")
if(EXISTS "${MANIFEST}")
  file(STRINGS "${MANIFEST}" manifest)
endif()
set(others "")
set(expected "")
foreach(line IN LISTS manifest)
  if(line MATCHES "^[0-9a-f]+  ${RUN}/")
    list(APPEND expected "${line}")
  elseif(NOT line STREQUAL "")
    list(APPEND others "${line}")
  endif()
endforeach()

if(MODE STREQUAL "update")
  set(all ${others} ${sums})
  # sorted by run and file name, so that a change shows as a small diff
  list(TRANSFORM all REPLACE "^([0-9a-f]+)  (.*)$" "\\2  \\1")
  list(SORT all)
  list(TRANSFORM all REPLACE "^(.*)  ([0-9a-f]+)$" "\\2  \\1")
  list(JOIN all "\n" text)
  file(WRITE "${MANIFEST}" "${text}\n")
  list(LENGTH sums count)
  message(STATUS "${RUN}: ${count} outputs written to ${MANIFEST}")
  return()
endif()

# names alone, as they hold characters a regular expression would read
set(written ${sums})
list(TRANSFORM written REPLACE "^[0-9a-f]+  " "")
set(referenced ${expected})
list(TRANSFORM referenced REPLACE "^[0-9a-f]+  " "")
set(faults "")
foreach(line IN LISTS sums)
  list(FIND expected "${line}" at)
  if(at EQUAL -1)
    string(REGEX REPLACE "^[0-9a-f]+  " "" f "${line}")
    list(FIND referenced "${f}" known)
    if(known EQUAL -1)
      list(APPEND faults "  ${f}: written, but not in the reference")
    else()
      list(APPEND faults "  ${f}: other bytes than the reference")
    endif()
  endif()
endforeach()
foreach(f IN LISTS referenced)
  list(FIND written "${f}" at)
  if(at EQUAL -1)
    list(APPEND faults "  ${f}: in the reference, but not written")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "the outputs of the ${RUN} run in ${WORK} differ from ${MANIFEST}:\n"
                      "${faults}\nIf the change is meant, rewrite the manifest with "
                      "`cmake --build <build dir> --target update-reference-outputs`.")
endif()
list(LENGTH sums count)
message(STATUS "${RUN}: all ${count} outputs as in the reference")
