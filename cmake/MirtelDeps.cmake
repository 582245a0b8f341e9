# Third-party code comes from Debian's packages. Header-only libraries are exposed
# through a folder holding just their own include trees, so that the Windows build
# never sees the host's /usr/include.
set(MIRTEL_HEADER_ROOT ${CMAKE_BINARY_DIR}/third-party-include)
file(MAKE_DIRECTORY ${MIRTEL_HEADER_ROOT})

function(mirtel_header_only target dir)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${MIRTEL_HEADER_ROOT}/${dir} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${MIRTEL_HEADER_ROOT})
endfunction()

mirtel_header_only(mirtel_toml toml++)
# toml++ only through config/toml.h, which turns the library's internal checks into
# errors; the header named here stops a direct include.
target_compile_definitions(mirtel_toml INTERFACE TOML_HEADER_ONLY=1
  "TOML_CONFIG_HEADER=\"config/toml_guard.h\"")
target_include_directories(mirtel_toml INTERFACE ${PROJECT_SOURCE_DIR})
mirtel_header_only(mirtel_json nlohmann)

# GoogleTest from Debian's sources, built by us for either target.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(NOT WIN32 AND MIRTEL_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Warnings are errors for the project's own code.
function(mirtel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # GCC 12 reports false overlaps in std::string's inlined copies at -O2 and above
  # (GCC bug 105329); they stay warnings there, never errors.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()

# A portable folder must not include <windows.h> or any other Windows SDK header, not
# even in code compiled only for Windows: every build of every target scans the
# folder's sources and headers again whenever one of them changes, and fails naming
# the file and the line. The SDK's header names are those of mingw-w64's own folder.
find_path(MIRTEL_SDK_HEADERS windows.h PATHS /usr/share/mingw-w64/include NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH)
function(mirtel_portable_check target folder)
  file(GLOB_RECURSE checked CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.hpp ${folder}/*.cpp
       ${folder}/*.inc)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.portable)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DSTAMP=${stamp} -DSDK_HEADERS=${MIRTEL_SDK_HEADERS}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_portable.cmake
    DEPENDS ${checked} ${PROJECT_SOURCE_DIR}/cmake/check_portable.cmake
    COMMENT "Checking that ${folder} stays portable")
  add_custom_target(${target}_portable ALL DEPENDS ${stamp})
  add_dependencies(${target} ${target}_portable)
endfunction()

function(mirtel_portable_library target)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  mirtel_warnings(${target})
  mirtel_portable_check(${target} ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
