/*
 * Converts between bytes and Z85 text, treating each 4 bytes as one big-endian number written as 5
 * base-85 digits. Both directions share one alphabet: encode indexes it directly, and decode looks
 * characters up in an inverse table built from it at compile time. Bad input yields an Error,
 * without the output gathered so far.
 */
#include "base/z85.h"

#include <array>

namespace base::z85 {

namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

// Bytes outside the alphabet hold -1; the largest digit, 84, still fits in int8_t.
constexpr std::array<std::int8_t, 256> kDigitOf = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}();

base::Unexpected<Error> fail(std::string message) { return base::Unexpected{Error{std::move(message)}}; }

}  // namespace

Result<std::string, Error> encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0)
    return fail("Z85 input length " + std::to_string(bytes.size()) + " is not a multiple of 4");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                          (std::uint32_t(bytes[i + 2]) << 8) | std::uint32_t(bytes[i + 3]);
    char group[5];
    // Remainders come out least significant first, so the group fills from its end.
    for (int j = 4; j >= 0; --j) {
      group[j] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Result<std::vector<std::uint8_t>, Error> decode(std::string_view text) {
  if (text.size() % 5 != 0)
    return fail("Z85 text length " + std::to_string(text.size()) + " is not a multiple of 5");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1 = 4437053124, which would wrap in 32 bits and slip past the range
    // check below.
    std::uint64_t value = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      std::int8_t digit = kDigitOf[static_cast<unsigned char>(text[i + j])];
      if (digit < 0) return fail("character at offset " + std::to_string(i + j) + " is not Z85");
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) return fail("group at offset " + std::to_string(i) + " exceeds 32 bits");
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return out;
}

}  // namespace base::z85
