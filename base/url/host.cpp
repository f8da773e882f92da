#include "base/url/host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/ascii.h"
#include "base/url/percent_encoding.h"

namespace base::url {

namespace {

Unexpected<ParseError> failure(const char* message) { return Unexpected{ParseError{message}}; }

// The last item of input strictly split on U+002E (.), or the one before it when the last is
// empty.
std::string_view last_ipv4_part(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  const auto dot = input.rfind('.');
  return dot == std::string_view::npos ? input : input.substr(dot + 1);
}

// Larger than any value an IPv4 address can hold; parsed numbers saturate here.
constexpr std::uint64_t kIpv4NumberOverflow = std::uint64_t{1} << 33;

// https://url.spec.whatwg.org/#ipv4-number-parser
// NOTE: The validation-error flag is not returned: no caller here reports validation errors.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 2. Let R be 10.
  unsigned radix = 10;
  // 3. If input contains at least two code points and the first two code points are either "0X"
  //    or "0x", then remove the first two code points from input and set R to 16.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // 4. Otherwise, if input contains at least two code points and the first code point is U+0030
    //    (0), then remove the first code point from input and set R to 8.
    input.remove_prefix(1);
    radix = 8;
  }
  // 5. If input is the empty string, then return (0, true).
  if (input.empty()) return 0;
  // 6. If input contains a code point that is not a radix-R digit, then return failure.
  // 7. Let output be the mathematical integer value that is represented by input in radix-R notation.
  std::uint64_t output = 0;
  for (char c : input) {
    const int digit = ascii_hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    // NOTE: Saturates instead of growing without bound; every saturated value fails later.
    output = std::min(output * radix + static_cast<unsigned>(digit), kIpv4NumberOverflow);
  }
  // 8. Return (output, validationError).
  return output;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // 1-2. Let parts be the result of strictly splitting input on U+002E (.); if the last item in
  //      parts is the empty string: if parts's size is 1, return false; remove the last item.
  if (input.empty()) return false;
  // 3. Let last be the last item in parts.
  const std::string_view last = last_ipv4_part(input);
  // 4. If last is non-empty and contains only ASCII digits, then return true.
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  // 5. If parsing last as an IPv4 number does not return failure, then return true.
  //    (This is equivalent to checking that last is "0X" or "0x", followed by zero or more ASCII
  //    hex digits.)
  // 6. Return false.
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) output += '.';
  }
  return output;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
Result<std::string, ParseError> parse_ipv4(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  // 2. If the last item in parts is the empty string: remove it if parts's size is greater than 1.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  // 3. If parts's size is greater than 4, IPv4-too-many-parts validation error, return failure.
  // 4-5. Let numbers be the IPv4 numbers of each part; any failure is a failure.
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = input.find('.', begin);
    const std::string_view part =
        input.substr(begin, dot == std::string_view::npos ? input.npos : dot - begin);
    if (count == 4) return failure("invalid IPv4 address: too many parts");
    const auto number = parse_ipv4_number(part);
    if (!number) return failure("invalid IPv4 address: a part is not a number");
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  // 6. (Validation error for any item greater than 255.)
  // 7. If any but the last item in numbers is greater than 255, then return failure.
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return failure("invalid IPv4 address: a part is out of range");
  // 8. If the last item in numbers is greater than or equal to 256^(5 − numbers's size), then
  //    return failure.
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count))))
    return failure("invalid IPv4 address: out of range");
  // 9. Let ipv4 be the last item in numbers.
  std::uint64_t ipv4 = last;
  // 10-11. For each n of numbers except the last: add n × 256^(3 − counter).
  for (std::size_t counter = 0; counter + 1 < count; ++counter)
    ipv4 += numbers[counter] << (8 * (3 - counter));
  // 12. Return ipv4.
  return serialize_ipv4(static_cast<std::uint32_t>(ipv4));
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  // 1. Let address be a new IPv6 address whose IPv6 pieces are all 0.
  Ipv6Address address{};
  // 2. Let pieceIndex be 0.
  std::size_t piece_index = 0;
  // 3. Let compress be null.
  std::optional<std::size_t> compress;
  // 4. Let pointer be a pointer for input.
  std::size_t pointer = 0;
  auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  // 5. If c is U+003A (:), then:
  if (c() == ':') {
    // 1. If remaining does not start with U+003A (:), return failure.
    if (pointer + 1 >= input.size() || input[pointer + 1] != ':') return std::nullopt;
    // 2. Increase pointer by 2.
    pointer += 2;
    // 3. Increase pieceIndex by 1 and then set compress to pieceIndex.
    compress = ++piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c() != -1) {
    // 1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure.
    if (piece_index == 8) return std::nullopt;
    // 2. If c is U+003A (:), then:
    if (c() == ':') {
      // 1. If compress is non-null, IPv6-multiple-compression validation error, return failure.
      if (compress) return std::nullopt;
      // 2. Increase pointer and pieceIndex by 1, set compress to pieceIndex, and then continue.
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    // 3. Let value and length be 0.
    unsigned value = 0;
    std::size_t length = 0;
    // 4. While length is less than 4 and c is an ASCII hex digit, set value to value × 0x10 + c
    //    interpreted as hexadecimal number, and increase pointer and length by 1.
    while (length < 4 && c() != -1 && ascii_hex_digit_value(static_cast<char>(c())) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(ascii_hex_digit_value(static_cast<char>(c())));
      ++pointer;
      ++length;
    }
    // 5. If c is U+002E (.), then:
    if (c() == '.') {
      // 1. If length is 0, IPv4-in-IPv6-invalid-code-point validation error, return failure.
      if (length == 0) return std::nullopt;
      // 2. Decrease pointer by length.
      pointer -= length;
      // 3. If pieceIndex is greater than 6, IPv4-in-IPv6-too-many-pieces validation error,
      //    return failure.
      if (piece_index > 6) return std::nullopt;
      // 4. Let numbersSeen be 0.
      int numbers_seen = 0;
      // 5. While c is not the EOF code point:
      while (c() != -1) {
        // 1. Let ipv4Piece be null.
        std::optional<unsigned> ipv4_piece;
        // 2. If numbersSeen is greater than 0, then: if c is a U+002E (.) and numbersSeen is less
        //    than 4, then increase pointer by 1; otherwise, return failure.
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        // 3. If c is not an ASCII digit, IPv4-in-IPv6-invalid-code-point validation error, return
        //    failure.
        if (c() == -1 || !is_ascii_digit(static_cast<char>(c()))) return std::nullopt;
        // 4. While c is an ASCII digit:
        while (c() != -1 && is_ascii_digit(static_cast<char>(c()))) {
          // 1. Let number be c interpreted as decimal number.
          const unsigned number = static_cast<unsigned>(c() - '0');
          // 2. If ipv4Piece is null, then set ipv4Piece to number. Otherwise, if ipv4Piece is 0,
          //    return failure. Otherwise, set ipv4Piece to ipv4Piece × 10 + number.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          // 3. If ipv4Piece is greater than 255, IPv4-in-IPv6-out-of-range-part validation error,
          //    return failure.
          if (*ipv4_piece > 255) return std::nullopt;
          // 4. Increase pointer by 1.
          ++pointer;
        }
        // 5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        // 6. Increase numbersSeen by 1.
        ++numbers_seen;
        // 7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // 6. If numbersSeen is not 4, IPv4-in-IPv6-too-few-parts validation error, return failure.
      if (numbers_seen != 4) return std::nullopt;
      // 7. Break.
      break;
    }
    if (c() == ':') {
      // 6. Otherwise, if c is U+003A (:): increase pointer by 1; if c is the EOF code point,
      //    IPv6-invalid-code-point validation error, return failure.
      ++pointer;
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      // 7. Otherwise, if c is not the EOF code point, IPv6-invalid-code-point validation error,
      //    return failure.
      return std::nullopt;
    }
    // 8. Set address[pieceIndex] to value.
    address[piece_index] = static_cast<std::uint16_t>(value);
    // 9. Increase pieceIndex by 1.
    ++piece_index;
  }
  // 7. If compress is non-null, then:
  if (compress) {
    // 1. Let swaps be pieceIndex − compress.
    std::size_t swaps = piece_index - *compress;
    // 2. Set pieceIndex to 7.
    piece_index = 7;
    // 3. While pieceIndex is not 0 and swaps is greater than 0, swap address[pieceIndex] with
    //    address[compress + swaps − 1], and then decrease both pieceIndex and swaps by 1.
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if compress is null and pieceIndex is not 8, IPv6-too-few-pieces validation
    //    error, return failure.
    return std::nullopt;
  }
  // 9. Return address.
  return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer, within the brackets the host
// serializer adds.
std::string serialize_ipv6(const Ipv6Address& address) {
  // 1. Let output be the empty string.
  std::string output = "[";
  // 2. Let compress be the index of the first IPv6 piece in the first longest sequences of
  //    address's IPv6 pieces that are 0; if there is no sequence of 0s longer than 1, null.
  std::optional<std::size_t> compress;
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  // 3. Let ignore0 be false.
  bool ignore0 = false;
  // 4. For each pieceIndex in the range 0 to 7, inclusive:
  constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
    // 1. If ignore0 is true and address[pieceIndex] is 0, then continue.
    if (ignore0 && address[piece_index] == 0) continue;
    // 2. Otherwise, if ignore0 is true, set ignore0 to false.
    ignore0 = false;
    // 3. If compress is pieceIndex, then: append "::" if pieceIndex is 0 and ":" otherwise, set
    //    ignore0 to true, and continue.
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // 4. Append address[pieceIndex], represented as the shortest possible lowercase hexadecimal
    //    number, to output.
    const unsigned piece = address[piece_index];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        output += kHex[digit];
        started = true;
      }
    }
    // 5. If pieceIndex is not 7, then append U+003A (:) to output.
    if (piece_index != 7) output += ':';
  }
  // 5. Return output.
  output += ']';
  return output;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
Result<std::string, ParseError> parse_opaque_host(std::string_view input) {
  // 1. If input contains a forbidden host code point, host-invalid-code-point validation error,
  //    return failure.
  for (char c : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
      return failure("invalid host: forbidden code point");
  // 2-3. (Validation errors only.)
  // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
  //    percent-encode set.
  std::string output;
  utf8_percent_encode(input, PercentEncodeSet::C0Control, output);
  return output;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-host-parser
Result<std::string, ParseError> parse_host(std::string_view input, IsOpaque is_opaque) {
  // 1. If input starts with U+005B ([), then:
  if (!input.empty() && input.front() == '[') {
    // 1. If input does not end with U+005D (]), IPv6-unclosed validation error, return failure.
    if (input.size() < 2 || input.back() != ']') return failure("invalid host: unclosed IPv6 address");
    // 2. Return the result of IPv6 parsing input with its leading U+005B ([) and trailing U+005D
    //    (]) removed.
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return failure("invalid host: invalid IPv6 address");
    return serialize_ipv6(*address);
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing input.
  if (is_opaque == IsOpaque::Yes) return parse_opaque_host(input);
  // 3. Assert: input is not the empty string.
  // 4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of
  //    input.
  // NOTE: domain stays UTF-8; domain_to_ascii reads ill-formed sequences as U+FFFD, which is
  // disallowed, so they fail there as they would after decoding.
  const bool has_percent = input.find('%') != std::string_view::npos;
  const std::string decoded = has_percent ? percent_decode(input) : std::string();
  const std::string_view domain = has_percent ? std::string_view(decoded) : input;
  // 5. Let asciiDomain be the result of running domain to ASCII with domain and false.
  auto ascii_domain = domain_to_ascii(domain);
  // 6. If asciiDomain is failure, then return failure.
  if (!ascii_domain.has_value()) return ascii_domain;
  // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
  if (ends_in_a_number(*ascii_domain)) return parse_ipv4(*ascii_domain);
  // 8. Return asciiDomain.
  return ascii_domain;
}

}  // namespace base::url
