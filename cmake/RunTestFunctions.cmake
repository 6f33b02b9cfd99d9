# Runs the test functions of a Qt Test program whose names match PATTERN, or with EXCLUDE=ON
# those that do not, so that one program can stand as several CTest entries, each within its
# time limit. A function added to the program later runs in the entry its name falls to.
#   cmake -DPROGRAM=<program> -DPATTERN=<regex> [-DEXCLUDE=ON] -P RunTestFunctions.cmake
execute_process(COMMAND ${PROGRAM} -functions
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions ended with ${listed}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(chosen "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  if(name MATCHES "${PATTERN}")
    set(matched ON)
  else()
    set(matched OFF)
  endif()
  if(matched AND NOT EXCLUDE OR NOT matched AND EXCLUDE)
    list(APPEND chosen ${name})
  endif()
endforeach()
if(NOT chosen)
  message(FATAL_ERROR "No test function of ${PROGRAM} falls to this entry")
endif()
execute_process(COMMAND ${PROGRAM} ${chosen} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
