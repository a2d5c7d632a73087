# Writes a C++ source holding the page's files as byte arrays, so the
# program loads nothing from disk at run time.
# Usage: cmake -DROOT=dir -DOUT=file.cpp -DFILES="a;b;c" -P embed_assets.cmake
set(body "")
set(table "")
set(index 0)
foreach(name IN LISTS FILES)
  file(READ "${ROOT}/${name}" hex HEX)
  file(SIZE "${ROOT}/${name}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  if(size EQUAL 0)
    set(bytes "0x00,")
  endif()
  get_filename_component(ext "${name}" LAST_EXT)
  if(ext STREQUAL ".html")
    set(mime "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(mime "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(mime "text/css; charset=utf-8")
  elseif(ext STREQUAL ".png")
    set(mime "image/png")
  elseif(ext STREQUAL ".svg")
    set(mime "image/svg+xml")
  elseif(ext STREQUAL ".json")
    set(mime "application/json")
  else()
    message(FATAL_ERROR "No content type for ${name}")
  endif()
  string(APPEND body "const unsigned char asset_${index}[] = {\n${bytes}\n};\n")
  string(APPEND table "    {\"/${name}\", \"${mime}\", {asset_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from ui/ at build time; do not edit.
#include \"window/assets.hpp\"

#include <array>

namespace sorvik::assets {
namespace {
${body}
const std::array<Asset, ${index}> kAssets = {{
${table}}};
}  // namespace

std::span<const Asset> all() { return kAssets; }

}  // namespace sorvik::assets
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
