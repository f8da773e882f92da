#pragma once

// https://urlpattern.spec.whatwg.org/#tokenizing

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url_pattern/error.h"

namespace base::url_pattern {

// https://urlpattern.spec.whatwg.org/#token-type
enum class TokenType {
  Open,    // "{"
  Close,   // "}"
  Regexp,  // "(" ... ")"
  Name,    // ":" name
  Char,
  EscapedChar,    // "\" c
  OtherModifier,  // "?" or "+"
  Asterisk,
  End,
  InvalidChar,
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy { Strict, Lenient };

struct Token {
  TokenType type = TokenType::InvalidChar;
  // NOTE: the standard counts code points; this counts UTF-8 bytes of the input. Only
  // substrings are ever taken with these indexes, so the results are the same.
  std::size_t index = 0;
  std::string_view value;  // points into the tokenized input
};

// https://urlpattern.spec.whatwg.org/#tokenize
// The tokens' values point into input, which must outlive them.
Result<std::vector<Token>, PatternError> tokenize(std::string_view input, TokenizePolicy policy);

}  // namespace base::url_pattern
