#pragma once

// The regular expressions of URL pattern groups "(...)", parsed into a tree of byte sets and
// groups that the program builder turns into instructions.

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url_pattern/byte_set.h"
#include "base/url_pattern/error.h"

namespace base::url_pattern {

// A repeat without an upper bound ("*", "+", "{n,}").
inline constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();

// The subset of ECMAScript regular expressions accepted inside "(...)" groups:
//   literal characters, ".", escapes \d \D \w \W \s \S \t \n \r \f \v \0 \xHH and escaped
//   syntax characters, classes [...] and [^...] with ranges and those escapes,
//   non-capturing groups (?:...), alternation |, and the quantifiers * + ? {n} {n,} {n,m}
//   (each also lazy with a trailing ?).
// Anything else (assertions, lookaround, backreferences, named groups, \b, \p{...}, \u...)
// is refused when the pattern is compiled rather than matched in some other way.
struct RegexNode {
  enum class Kind { Set, Group } kind = Kind::Set;
  ByteSet set{};
  std::vector<std::vector<RegexNode>> alternatives;
  std::uint32_t min = 1;
  std::uint32_t max = 1;
  bool greedy = true;
};

// The alternatives of `source`, each a sequence of nodes; `ignore_case` folds the sets.
// Fails on anything outside the subset above, and on repeat counts or nesting past the
// limits that keep a program affordable.
Result<std::vector<std::vector<RegexNode>>, PatternError> parse_regex(std::string_view source,
                                                                      bool ignore_case);

}  // namespace base::url_pattern
