# Turns the prompt texts into one C++ include of byte arrays, so that the program
# carries them and nothing is read at run time. Run with
#   cmake -DOUT=<file> -DNAMES="<name>;..." -DDIR=<folder> -P embed_prompts.cmake
# A text must end with exactly one line feed: an editor that drops or doubles it
# would otherwise change what the model is sent.
set(content "// Generated from ai/prompts/ by ai/embed_prompts.cmake; do not edit.\n")
foreach(name IN LISTS NAMES)
  file(READ ${DIR}/${name}.txt hex HEX)
  string(LENGTH "${hex}" length)
  if(length LESS 4)
    message(FATAL_ERROR "${name}.txt is empty")
  endif()
  math(EXPR last "${length} - 2")
  math(EXPR before_last "${length} - 4")
  string(SUBSTRING "${hex}" ${last} 2 last_byte)
  string(SUBSTRING "${hex}" ${before_last} 2 byte_before)
  if(NOT last_byte STREQUAL "0a" OR byte_before STREQUAL "0a" OR byte_before STREQUAL "0d")
    message(FATAL_ERROR "${name}.txt must end with exactly one line feed")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(MAKE_C_IDENTIFIER "${name}" id)
  string(APPEND content "inline constexpr char PROMPT_${id}[] = {${bytes}'\\0'};\n")
endforeach()
file(WRITE ${OUT}.tmp "${content}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
