#pragma once

// Percent-encode sets and byte-wise percent-encoding
// (https://url.spec.whatwg.org/#percent-encoded-bytes).
//
// The parser works on the UTF-8 bytes of its input. UTF-8 percent-encoding a code point
// percent-encodes each of its bytes, and every byte of a non-ASCII code point (0x80 and up) is
// in every set, so encoding byte by byte gives what encoding code point by code point gives.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::url {

// Each set is one bit, so a byte's membership of all sets is one table entry.
enum class PercentEncodeSet : std::uint8_t {
  C0Control = 1 << 0,
  Fragment = 1 << 1,
  Query = 1 << 2,
  SpecialQuery = 1 << 3,
  Path = 1 << 4,
  Userinfo = 1 << 5,
  Component = 1 << 6,
  ApplicationXWwwFormUrlencoded = 1 << 7,
};

namespace detail {

constexpr std::array<std::uint8_t, 256> make_percent_encode_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](PercentEncodeSet set, std::string_view bytes) {
    for (char byte : bytes) table[static_cast<unsigned char>(byte)] |= static_cast<std::uint8_t>(set);
  };
  auto add_all = [&table](PercentEncodeSet set, PercentEncodeSet from) {
    for (auto& entry : table)
      if (entry & static_cast<std::uint8_t>(from)) entry |= static_cast<std::uint8_t>(set);
  };
  // https://url.spec.whatwg.org/#c0-control-percent-encode-set
  for (int byte = 0; byte < 256; ++byte)
    if (byte <= 0x1F || byte > 0x7E)
      table[byte] |= static_cast<std::uint8_t>(PercentEncodeSet::C0Control);
  // https://url.spec.whatwg.org/#fragment-percent-encode-set
  add_all(PercentEncodeSet::Fragment, PercentEncodeSet::C0Control);
  add(PercentEncodeSet::Fragment, " \"<>`");
  // https://url.spec.whatwg.org/#query-percent-encode-set
  add_all(PercentEncodeSet::Query, PercentEncodeSet::C0Control);
  add(PercentEncodeSet::Query, " \"#<>");
  // https://url.spec.whatwg.org/#special-query-percent-encode-set
  add_all(PercentEncodeSet::SpecialQuery, PercentEncodeSet::Query);
  add(PercentEncodeSet::SpecialQuery, "'");
  // https://url.spec.whatwg.org/#path-percent-encode-set
  add_all(PercentEncodeSet::Path, PercentEncodeSet::Query);
  add(PercentEncodeSet::Path, "?^`{}");
  // https://url.spec.whatwg.org/#userinfo-percent-encode-set
  add_all(PercentEncodeSet::Userinfo, PercentEncodeSet::Path);
  add(PercentEncodeSet::Userinfo, "/:;=@[\\]^|");
  // https://url.spec.whatwg.org/#component-percent-encode-set
  add_all(PercentEncodeSet::Component, PercentEncodeSet::Userinfo);
  add(PercentEncodeSet::Component, "$%&+,");
  // https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
  add_all(PercentEncodeSet::ApplicationXWwwFormUrlencoded, PercentEncodeSet::Component);
  add(PercentEncodeSet::ApplicationXWwwFormUrlencoded, "!'()~");
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kPercentEncodeTable = make_percent_encode_table();

}  // namespace detail

inline bool is_in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
  return (detail::kPercentEncodeTable[byte] & static_cast<std::uint8_t>(set)) != 0;
}

// https://url.spec.whatwg.org/#percent-encode, appending byte (or its encoding) to output.
inline void percent_encode_byte(char byte, PercentEncodeSet set, std::string& output) {
  auto value = static_cast<unsigned char>(byte);
  if (!is_in_percent_encode_set(value, set)) {
    output += byte;
    return;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  const char encoded[3] = {'%', kHex[value >> 4], kHex[value & 0xF]};
  output.append(encoded, 3);
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode, appending to output.
void utf8_percent_encode(std::string_view input, PercentEncodeSet set, std::string& output);

}  // namespace base::url
