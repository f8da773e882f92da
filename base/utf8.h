#pragma once

// UTF-8 decoding one step at a time, as https://encoding.spec.whatwg.org/#utf-8-decoder
// does it: a well-formed sequence is one code point; otherwise the step is the longest
// prefix that could still have begun a sequence (at least one byte), which decoders read as
// one U+FFFD, and the byte that broke it off starts the next step. Overlong forms,
// surrogates and values past U+10FFFF are never well-formed.

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Step {
  char32_t code_point;  // U+FFFD when ill-formed
  std::size_t length;   // bytes taken, at least 1
  bool well_formed;
};

// The step at text[at]; at must be less than text.size().
constexpr Step decode(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t needed = 0;
  char32_t value = 0;
  // The second byte's range is what rules out overlong forms, surrogates and values past
  // U+10FFFF; later bytes are any continuation byte.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (at + i >= text.size()) return {kReplacementCharacter, i, false};
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < lower || byte > upper) return {kReplacementCharacter, i, false};
    value = (value << 6) | (byte & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  return {value, needed + 1, true};
}

// Copies input into output with each ill-formed step replaced by U+FFFD and returns true,
// when there is one; otherwise returns false and leaves output alone.
bool replace_ill_formed(std::string_view input, std::string& output);

}  // namespace base::utf8
