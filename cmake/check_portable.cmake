# Fails when a file of a portable folder includes <windows.h> (in any spelling).
# Run at build time by mirtel_portable_check: cmake -DFOLDER=<dir> -DSTAMP=<file> -P this.
file(GLOB_RECURSE files ${FOLDER}/*.h ${FOLDER}/*.hpp ${FOLDER}/*.cpp ${FOLDER}/*.inc)
set(found "")
foreach(f IN LISTS files)
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?[Ww][Ii][Nn][Dd][Oo][Ww][Ss]\\.[Hh][>\"]")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${f}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "A portable folder includes <windows.h>; move the code behind platform/:${found}")
endif()
file(TOUCH ${STAMP})
