# Writes OUTPUT, a C++ file holding every file of UI_DIR as a byte array and the
# table that page_files() returns. Run by the build whenever a page file changes.
file(GLOB names RELATIVE ${UI_DIR} ${UI_DIR}/*.html ${UI_DIR}/*.js ${UI_DIR}/*.css ${UI_DIR}/*.svg)
list(SORT names)
set(arrays "")
set(rows "")
set(index 0)
foreach(name IN LISTS names)
  file(READ ${UI_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hex_length)
  if(hex_length EQUAL 0)
    set(bytes "0")
    set(size 0)
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
    math(EXPR size "${hex_length} / 2")
  endif()
  string(APPEND arrays "const std::uint8_t FILE_${index}[] = {\n    ${bytes}};\n")
  string(APPEND rows "    {.path = \"/${name}\", .content_type = content_type_for(\"${name}\"), .bytes = {FILE_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from ui/ by bridge/embed_pages.cmake; do not edit.
#include \"bridge/pages.h\"

namespace mirtel::bridge {
namespace {
${arrays}
const PageFile FILES[] = {
${rows}};
}  // namespace

std::span<const PageFile> page_files() { return FILES; }

}  // namespace mirtel::bridge
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
