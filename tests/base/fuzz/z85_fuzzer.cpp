// Z85 on untrusted bytes: whatever decodes encodes back to the same text, and whatever
// encodes decodes back to the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/z85.h"
#include "tests/base/fuzz/fuzz_check.h"

using base::fuzz::check;

namespace {

// Whether text is Z85 by RFC 32's own terms, worked out apart from the decoder.
bool is_z85(std::string_view text) {
  // A character's index is its digit value, from 0 for '0' to 84 for '#', so the order matters as
  // much as the membership.
  static constexpr std::string_view kAlphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  // Makes each substr below exactly five characters long. Empty text passes and counts as valid,
  // with no groups to look at.
  if (text.size() % 5 != 0) return false;
  for (std::size_t at = 0; at < text.size(); at += 5) {
    // 64 bits are needed because five digits can exceed 32: "#####" is 85^5 - 1 = 4437053124,
    // above 4294967295, and the check after the loop refuses it.
    std::uint64_t value = 0;
    for (char c : text.substr(at, 5)) {
      const std::size_t digit = kAlphabet.find(c);
      if (digit == std::string_view::npos) return false;
      value = value * 85 + digit;
    }
    if (value > 0xFFFFFFFF) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bytes = base::z85::decode(text);
  check(bytes.has_value() == is_z85(text), "decode accepts exactly the Z85 texts", std::string(text));
  if (bytes.has_value()) {
    check(bytes->size() * 5 == text.size() * 4, "decoded length is 4/5 of the text");
    auto encoded = base::z85::encode(bytes.value());
    // Holds because each 32-bit value has just one five-digit spelling, so decoding loses nothing
    // about the text.
    check(encoded.has_value() && encoded.value() == text, "decode then encode is the text", text);
  }

  // Rounds down to whole groups of four: 10 input bytes give a span of 8, and fewer than 4 give an
  // empty one.
  const std::span<const std::uint8_t> whole(data, size - size % 4);
  auto encoded = base::z85::encode(whole);
  check(encoded.has_value(), "a multiple of 4 bytes encodes");
  check(encoded->size() == whole.size() / 4 * 5, "encoded length is 5/4 of the bytes");
  auto decoded = base::z85::decode(encoded.value());
  check(decoded.has_value(), "encoded text decodes", encoded.value());
  check(std::equal(decoded->begin(), decoded->end(), whole.begin(), whole.end()),
        "encode then decode is the bytes", encoded.value());
  // Passes the full input, with its one to three leftover bytes, which must be refused and not
  // padded or cut.
  if (size % 4 != 0)
    check(!base::z85::encode(std::span<const std::uint8_t>(data, size)).has_value(),
          "a length that is not a multiple of 4 is refused");
  return 0;
}
