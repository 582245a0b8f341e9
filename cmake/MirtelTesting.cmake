# Every test program is a GoogleTest binary. ctest runs each one as a single test;
# each writes a JUnit-style XML report under test-results/ that the test script
# sums into one "N passed, N failed" line for both targets.
enable_testing()
set(MIRTEL_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)
file(MAKE_DIRECTORY ${MIRTEL_TEST_RESULTS})

# mirtel_test(NAME SOURCES a.cpp ... LIBS lib ... [DESKTOP] [TIMEOUT s])
# DESKTOP tests use the shared virtual display and the global keyboard hook chain,
# so they run one at a time.
function(mirtel_test name)
  if(NOT MIRTEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "DESKTOP" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  mirtel_warnings(${name})
  set(xml ${MIRTEL_TEST_RESULTS}/${name}.xml)
  if(WIN32)
    # Wine maps the Unix root to Z:, and GoogleTest takes the path as given.
    set(xml "Z:${xml}")
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${xml})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 240)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_DESKTOP)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop LABELS desktop)
  endif()
endfunction()

# mirtel_benchmark(NAME SOURCES a.cpp ... LIBS lib ... [ARGS arg ...])
# A benchmark is a program beside the code; ctest runs it (label "bench") with ARGS,
# which should select a short mode. It fails only on its own checks, never on time.
function(mirtel_benchmark name)
  if(NOT MIRTEL_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  if(NOT WIN32)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  endif()
  mirtel_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} ${B_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 600)
endfunction()
