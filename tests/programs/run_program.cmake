# Runs one whole-program test: tv4gl -headless PROGRAM, standard input from
# PROGRAM's ".in" file when there is one, else empty (switches listed on the
# first line of PROGRAM's ".args" file come first);
# compares standard output with PROGRAM's ".out" file (when there is one),
# standard error with its ".err" file (when there is one; the program's folder
# is taken out of file names there, so "/x/y/prog.tvsrc:3" reads "prog.tvsrc:3")
# and the exit status with its ".status" file (0 when there is none); every line
# of a ".contains" file must occur in standard output or standard error
# (messages whose surroundings the test does not fix). The per-user state
# folder is STATE (a failed run leaves its "error" dump there); in ".err"
# files its path reads "<state>" and a dump's time stamp "<time>".
# Called as: cmake -DTV4GL=... -DPROGRAM=... -DSTATE=... -P run_program.cmake
get_filename_component(dir "${PROGRAM}" DIRECTORY)
get_filename_component(stem "${PROGRAM}" NAME_WE)
set(switches)
if(EXISTS "${dir}/${stem}.args")
  file(STRINGS "${dir}/${stem}.args" switches LIMIT_COUNT 1)
  separate_arguments(switches UNIX_COMMAND "${switches}")
endif()
set(input /dev/null)
if(EXISTS "${dir}/${stem}.in")
  set(input "${dir}/${stem}.in")
endif()
if(STATE)
  set(ENV{XDG_STATE_HOME} "${STATE}")
endif()
execute_process(COMMAND "${TV4GL}" -headless ${switches} "${PROGRAM}"
                WORKING_DIRECTORY "${dir}"
                INPUT_FILE "${input}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
set(expected_status 0)
if(EXISTS "${dir}/${stem}.status")
  file(STRINGS "${dir}/${stem}.status" expected_status LIMIT_COUNT 1)
endif()
if(NOT "${status}" STREQUAL "${expected_status}")
  message(FATAL_ERROR "exit status ${status}, expected ${expected_status}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(EXISTS "${dir}/${stem}.out")
  file(READ "${dir}/${stem}.out" expected)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "standard output differs\n--- expected:\n${expected}\n--- got:\n${out}\nstderr:\n${err}")
  endif()
endif()
if(EXISTS "${dir}/${stem}.err")
  file(READ "${dir}/${stem}.err" expected)
  string(REPLACE "${dir}/" "" err_here "${err}")
  if(STATE)
    string(REPLACE "${STATE}/" "<state>/" err_here "${err_here}")
    string(REGEX REPLACE "_error_[0-9]+_[0-9]+(_[0-9]+)?\\.txt" "_error_<time>.txt" err_here "${err_here}")
  endif()
  if(NOT err_here STREQUAL expected)
    message(FATAL_ERROR "standard error differs\n--- expected:\n${expected}\n--- got:\n${err_here}\nstdout:\n${out}")
  endif()
endif()
if(EXISTS "${dir}/${stem}.contains")
  file(STRINGS "${dir}/${stem}.contains" wanted)
  foreach(line IN LISTS wanted)
    string(FIND "${out}${err}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "output lacks \"${line}\"\nstdout:\n${out}\nstderr:\n${err}")
    endif()
  endforeach()
endif()
