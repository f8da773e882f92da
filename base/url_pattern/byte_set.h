#pragma once

// Sets of bytes, as the compiled programs of URL pattern components test them: one bit a
// byte value. Shared by the regular expression parser and the program builder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base::url_pattern {

using ByteSet = std::array<std::uint64_t, 4>;

inline void add_byte(ByteSet& set, unsigned char byte) {
  set[byte >> 6] |= std::uint64_t{1} << (byte & 63);
}
inline bool has_byte(const ByteSet& set, unsigned char byte) {
  return (set[byte >> 6] >> (byte & 63)) & 1;
}
inline void add_range(ByteSet& set, unsigned char first, unsigned char last) {
  for (unsigned c = first; c <= last; ++c) add_byte(set, static_cast<unsigned char>(c));
}
inline ByteSet complement(const ByteSet& set) { return {~set[0], ~set[1], ~set[2], ~set[3]}; }
inline void add_all(ByteSet& set, const ByteSet& other) {
  for (std::size_t i = 0; i < 4; ++i) set[i] |= other[i];
}
inline void fold_case(ByteSet& set) {
  for (unsigned char c = 'a'; c <= 'z'; ++c) {
    const auto upper = static_cast<unsigned char>(c - 32);
    if (has_byte(set, c) || has_byte(set, upper)) {
      add_byte(set, c);
      add_byte(set, upper);
    }
  }
}

inline ByteSet digit_set() {
  ByteSet set{};
  add_range(set, '0', '9');
  return set;
}
inline ByteSet word_set() {
  ByteSet set{};
  add_range(set, '0', '9');
  add_range(set, 'a', 'z');
  add_range(set, 'A', 'Z');
  add_byte(set, '_');
  return set;
}
inline ByteSet space_set() {
  ByteSet set{};
  for (char c : std::string_view(" \t\n\v\f\r")) add_byte(set, static_cast<unsigned char>(c));
  return set;
}
// "." without the s flag: everything but line terminators.
inline ByteSet dot_set() {
  ByteSet set = complement(ByteSet{});
  set[0] &= ~((std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r'));
  return set;
}

}  // namespace base::url_pattern
