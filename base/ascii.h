#pragma once

// ASCII classes and case mapping as the WHATWG standards define them
// (https://infra.spec.whatwg.org/#ascii-code-point): only U+0000 to U+007F are ever letters
// or digits, so a byte of a UTF-8 sequence, or a code point past ASCII, is none of them.
// The classes take int, so that a parser's end-of-input value (-1) is simply none of them.

#include <string>
#include <string_view>

namespace base {

constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper_alpha(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower_alpha(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alpha(int c) { return is_ascii_upper_alpha(c) || is_ascii_lower_alpha(c); }
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// The value of an ASCII hex digit, or -1 for anything else.
constexpr int ascii_hex_digit_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_ascii_hex_digit(int c) { return ascii_hex_digit_value(c) >= 0; }

constexpr char to_ascii_lower(int c) {
  return static_cast<char>(is_ascii_upper_alpha(c) ? c + ('a' - 'A') : c);
}

inline std::string to_ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_ascii_lower(c);
  return out;
}

// a and b equal after ASCII lower-casing both.
constexpr bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  return true;
}

}  // namespace base
