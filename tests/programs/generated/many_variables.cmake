# A generated program with COUNT string variables (100,000 unless given), each
# set to a heap-sized text and then emptied, so the string heap's free lists
# take every block back; then its run through tv4gl -headless. The output must
# be the program's own two lines and nothing else: no internal message of the
# heap may reach channel 0.
# Called as: cmake -DTV4GL=... -DWORK=<directory> [-DCOUNT=n] -P many_variables.cmake
if(NOT COUNT)
  set(COUNT 100000)
endif()
file(MAKE_DIRECTORY "${WORK}")
set(program "${WORK}/many_variables.tvsrc")
set(text "abcdefghijklmnopqrstuvwxyz0123456789")
set(body "")
set(chunk "")
foreach(i RANGE 1 ${COUNT})
  string(APPEND chunk "S${i}$ = \"${text}\"\n")
  if(i MATCHES "000$")
    string(APPEND body "${chunk}")
    set(chunk "")
  endif()
endforeach()
string(APPEND body "${chunk}")
string(APPEND body "PRINT LEN(S1$) + LEN(S${COUNT}$)\n")
set(chunk "")
foreach(i RANGE 1 ${COUNT})
  string(APPEND chunk "S${i}$ = \"\"\n")
  if(i MATCHES "000$")
    string(APPEND body "${chunk}")
    set(chunk "")
  endif()
endforeach()
string(APPEND body "${chunk}")
string(APPEND body "PRINT \"done\"; LEN(S1$)\n")
file(WRITE "${program}" "${body}")
execute_process(COMMAND "${TV4GL}" -headless "${program}"
                WORKING_DIRECTORY "${WORK}"
                INPUT_FILE /dev/null
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "exit status ${status}\nstdout:\n${out}\nstderr:\n${err}")
endif()
set(expected " 72 \ndone 0 \n")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "standard output differs\n--- expected:\n${expected}\n--- got:\n${out}\nstderr:\n${err}")
endif()
