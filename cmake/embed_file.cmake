# Script mode: writes INPUT's bytes as a C++ array named NAMESPACE::SYMBOL into OUTPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# A trailing zero keeps the array non-empty and lets text be read as a C string.
file(WRITE ${OUTPUT}
  "#include <cstdint>\n#include <span>\n"
  "namespace ${NAMESPACE} {\n"
  "alignas(16) static const std::uint8_t ${SYMBOL}_bytes[] = {${bytes}0x00};\n"
  "extern const std::span<const std::uint8_t> ${SYMBOL}{${SYMBOL}_bytes, ${size}};\n"
  "}\n")
