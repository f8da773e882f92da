#pragma once

// The host parser, used by the URL parser.

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url/url.h"

namespace base::url {

// Whether the host belongs to a non-special URL, whose host is opaque rather than a domain.
enum class IsOpaque : bool { No, Yes };

// https://url.spec.whatwg.org/#concept-host-parser
// NOTE: Returns the host already serialized (https://url.spec.whatwg.org/#concept-host-serializer):
// the URL record keeps nothing else of it.
Result<std::string, ParseError> parse_host(std::string_view input, IsOpaque is_opaque);

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
// A table, since every byte of every host is looked up.
inline constexpr auto kForbiddenDomainCodePoints = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    table[c] = is_forbidden_host_code_point(byte) || byte <= 0x1F || byte == '%' || byte == 0x7F;
  }
  return table;
}();
constexpr bool is_forbidden_domain_code_point(unsigned char c) { return kForbiddenDomainCodePoints[c]; }

}  // namespace base::url
