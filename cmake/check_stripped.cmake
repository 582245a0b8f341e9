# Fails when a program or DLL in a folder carries debug sections (DWARF, compressed
# DWARF or stabs), naming each such file.
#   cmake -DOBJDUMP=<objdump> -DFOLDER=<dir> -P this
file(GLOB files ${FOLDER}/*.exe ${FOLDER}/*.dll)
if(NOT files)
  message(FATAL_ERROR "${FOLDER} holds no program or DLL")
endif()
set(found "")
foreach(f IN LISTS files)
  execute_process(COMMAND ${OBJDUMP} -h ${f} RESULT_VARIABLE status OUTPUT_VARIABLE sections
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${f}: ${error}")
  endif()
  # Section lines read "  13 .debug_info   002a98cc ...".
  string(REGEX MATCHALL "\n *[0-9]+ (\\.z?debug[^ ]*|\\.stab[^ ]*)" debug "${sections}")
  if(debug)
    get_filename_component(name ${f} NAME)
    string(REGEX REPLACE "\n *[0-9]+ " "" debug "${debug}")
    list(JOIN debug " " debug)
    string(APPEND found "\n  ${name} carries debug sections: ${debug}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "Files that should be stripped:${found}")
endif()
list(LENGTH files count)
message(STATUS "${count} files in ${FOLDER}, none with debug sections")
