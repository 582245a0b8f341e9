# Runs a command and fails unless it ends with exit code CODE and its output
# (standard output and error together) matches the regular expression OUTPUT: a
# refusal is told from a crash, which also ends non-zero.
#   cmake -DCODE=<n> -DOUTPUT=<regex> -P this -- command [args...]
set(command "")
set(after_dashes FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_dashes)
    # A semicolon inside an argument must not split it into two.
    string(REPLACE ";" "\\;" argument "${CMAKE_ARGV${i}}")
    list(APPEND command "${argument}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(after_dashes TRUE)
  endif()
endforeach()
if(NOT command OR NOT DEFINED CODE OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "usage: cmake -DCODE=<n> -DOUTPUT=<regex> -P expect_exit.cmake -- command...")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT "${status}" STREQUAL "${CODE}")
  message(FATAL_ERROR "ended with ${status}, not ${CODE}")
endif()
if(NOT output MATCHES "${OUTPUT}")
  message(FATAL_ERROR "the output does not match: ${OUTPUT}")
endif()
