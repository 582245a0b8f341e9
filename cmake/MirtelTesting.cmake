# Every test program is a GoogleTest binary. ctest runs each one as a single test;
# each writes a JUnit-style XML report under test-results/ that the test script
# sums into one "N passed, N failed" line for both targets.
enable_testing()
set(MIRTEL_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)
file(MAKE_DIRECTORY ${MIRTEL_TEST_RESULTS})

# test-programs.txt names every GoogleTest program, so that the summary counts one
# that left no report as failed rather than as nothing.
function(mirtel_write_test_programs)
  get_property(names GLOBAL PROPERTY MIRTEL_TEST_PROGRAMS)
  list(JOIN names "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test-programs.txt CONTENT "${text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mirtel_write_test_programs)

# mirtel_test(NAME SOURCES a.cpp ... LIBS lib ... [DESKTOP] [TIMEOUT s]
#             [DEPENDS target ...] [DEFINITIONS NAME=value ...])
# DESKTOP tests use the shared virtual display and the global keyboard hook chain,
# so they run one at a time. DEPENDS names the programs the test starts, built
# before it; DEFINITIONS are its own compile definitions. Both live here so that a
# build without tests (MIRTEL_TESTS=OFF) never names a test target.
function(mirtel_test name)
  if(NOT MIRTEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "DESKTOP" "TIMEOUT" "SOURCES;LIBS;DEPENDS;DEFINITIONS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(T_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  endif()
  mirtel_warnings(${name})
  set(xml ${MIRTEL_TEST_RESULTS}/${name}.xml)
  if(WIN32)
    # Wine maps the Unix root to Z:, and GoogleTest takes the path as given.
    set(xml "Z:${xml}")
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${xml})
  set_property(GLOBAL APPEND PROPERTY MIRTEL_TEST_PROGRAMS ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 240)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_DESKTOP)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop LABELS desktop)
  endif()
endfunction()

# The benchmarks' corpus of Telex words, kept in the repository so that a checkout
# anywhere runs them.
set(MIRTEL_CORPUS ${PROJECT_SOURCE_DIR}/core/testdata/corpus-telex.txt)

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
