#pragma once

// Shell-style glob patterns, matched against a whole text, case-sensitively:
//   *        any run of characters, "/" included
//   ?        one character
//   [abc]    one character of the set; ranges as in [a-z0-9]; "]" first is literal
//   [!abc]   one character not in the set
//   \c       the character c itself
// Characters are UTF-8 code points; a byte that is not valid UTF-8 counts as one character.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

struct GlobError {
  enum class Kind { UnclosedSet, TrailingEscape, ReversedRange };
  Kind kind;
  std::size_t position;  // byte offset in the pattern
  std::string message;
  bool operator==(const GlobError&) const = default;
};

class Glob {
 public:
  static Result<Glob, GlobError> compile(std::string_view pattern);

  // At worst O(text length * pattern length); no recursion and no allocation.
  bool matches(std::string_view text) const;

  const std::string& pattern() const { return m_pattern; }

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set, NegatedSet };
    Kind kind;
    char32_t literal = 0;
    std::uint32_t ranges_begin = 0;  // into m_ranges
    std::uint32_t ranges_end = 0;
  };

  Glob() = default;
  // Reads the set that starts at the "[" at `at`, adds its ranges and leaves `at` after its "]".
  Result<Token, GlobError> compile_set(std::string_view pattern, std::size_t& at);
  bool token_matches(const Token& token, char32_t c) const;

  std::string m_pattern;
  std::vector<Token> m_tokens;
  std::vector<Range> m_ranges;
};

}  // namespace base
