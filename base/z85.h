#pragma once

// Z85, the ZeroMQ text encoding of binary data (ZeroMQ RFC 32, https://rfc.zeromq.org/): every 4
// bytes become 5 printable characters.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base::z85 {

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

// The input length must be a multiple of 4.
Result<std::string, Error> encode(std::span<const std::uint8_t> bytes);
// The text length must be a multiple of 5, every character from the Z85 alphabet, and every
// group of 5 at most 0xFFFFFFFF.
Result<std::vector<std::uint8_t>, Error> decode(std::string_view text);

}  // namespace base::z85
