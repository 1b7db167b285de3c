# Runs one structures program in a scratch copy of its files, so that the
# tables it opens for output are never the tree's own: every file of the
# program's folder whose name begins with the program's stem up to its first
# "_" (the family's name) followed by "." or "_" is copied into WORK/<stem>
# (made afresh), so the programs of one family share their tables; each
# copied ".fdl" file is made into its record file by fdl2kdx, and
# run_program.cmake then runs the copied program there and compares its output.
# Called as: cmake -DTV4GL=... -DFDL2KDX=... -DPROGRAM=... -DWORK=... -P run_with_files.cmake
get_filename_component(dir "${PROGRAM}" DIRECTORY)
get_filename_component(stem "${PROGRAM}" NAME_WE)
set(scratch "${WORK}/${stem}")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")
string(REGEX REPLACE "_.*" "" family "${stem}")
file(GLOB files "${dir}/${family}.*" "${dir}/${family}_*")
file(COPY ${files} DESTINATION "${scratch}")
file(GLOB fdls "${scratch}/*.fdl")
foreach(fdl ${fdls})
  execute_process(COMMAND "${FDL2KDX}" "${fdl}" WORKING_DIRECTORY "${scratch}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "fdl2kdx ${fdl} failed (${status})\n${out}${err}")
  endif()
endforeach()
set(PROGRAM "${scratch}/${stem}.tvsrc")
include("${CMAKE_CURRENT_LIST_DIR}/../run_program.cmake")
