#include "base/url/percent_encoding.h"

#include "base/ascii.h"
#include "base/url/url.h"

namespace base::url {

void utf8_percent_encode(std::string_view input, PercentEncodeSet set, std::string& output) {
  // Appends each run of bytes that need no encoding at once.
  std::size_t begin = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (!is_in_percent_encode_set(static_cast<unsigned char>(input[i]), set)) continue;
    output.append(input.substr(begin, i - begin));
    percent_encode_byte(input[i], set, output);
    begin = i + 1;
  }
  output.append(input.substr(begin));
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  // 1. Let output be an empty byte sequence.
  std::string output;
  output.reserve(input.size());
  // 2. For each byte byte in input:
  for (std::size_t i = 0; i < input.size(); ++i) {
    // 1. If byte is not 0x25 (%), then append byte to output.
    // 2. Otherwise, if byte is 0x25 (%) and the next two bytes after byte in input are not in
    //    the ranges 0x30 (0) to 0x39 (9), 0x41 (A) to 0x46 (F), and 0x61 (a) to 0x66 (f), all
    //    inclusive, append byte to output.
    int high = -1;
    int low = -1;
    if (input[i] == '%' && i + 2 < input.size()) {
      high = ascii_hex_digit_value(input[i + 1]);
      low = ascii_hex_digit_value(input[i + 2]);
    }
    if (high < 0 || low < 0) {
      output += input[i];
      continue;
    }
    // 3. Otherwise: append the byte whose value is the two hex digits, and skip them.
    output += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // 3. Return output.
  return output;
}

}  // namespace base::url
