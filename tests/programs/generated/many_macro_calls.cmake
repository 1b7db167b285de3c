# A generated program that calls a macro COUNT times (150,000 unless given),
# one call per line, then its run through tv4gl -headless. The macro-call
# limit counts the calls of one source line, so a long program never reaches
# it; the total must come out exactly.
# Called as: cmake -DTV4GL=... -DWORK=<directory> [-DCOUNT=n] -P many_macro_calls.cmake
if(NOT COUNT)
  set(COUNT 150000)
endif()
file(MAKE_DIRECTORY "${WORK}")
set(program "${WORK}/many_macro_calls.tvsrc")
set(body "MACRO one = 1%\nN% = 0%\n")
set(chunk "")
foreach(i RANGE 1 ${COUNT})
  string(APPEND chunk "N% = N% + @one\n")
  if(i MATCHES "000$")
    string(APPEND body "${chunk}")
    set(chunk "")
  endif()
endforeach()
string(APPEND body "${chunk}")
string(APPEND body "PRINT N%\n")
file(WRITE "${program}" "${body}")
execute_process(COMMAND "${TV4GL}" -headless "${program}"
                WORKING_DIRECTORY "${WORK}"
                INPUT_FILE /dev/null
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "exit status ${status}\nstdout:\n${out}\nstderr:\n${err}")
endif()
set(expected " ${COUNT} \n")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "standard output differs\n--- expected:\n${expected}\n--- got:\n${out}\nstderr:\n${err}")
endif()
