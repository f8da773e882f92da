/*
 * Declares the part list that a pattern string is parsed into, with the options and the encoding
 * callback that steer the parse. A part is either fixed text or a matching group; in both cases
 * its modifier applies to the whole of it, prefix and suffix included.
 */
#pragma once

// https://urlpattern.spec.whatwg.org/#parsing-patterns

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url_pattern/error.h"

namespace base::url_pattern {

// https://urlpattern.spec.whatwg.org/#part-type
enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };

// https://urlpattern.spec.whatwg.org/#part-modifier
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

// https://urlpattern.spec.whatwg.org/#part
struct Part {
  PartType type = PartType::FixedText;
  std::string value;  // fixed text, or the regular expression of a Regexp part
  PartModifier modifier = PartModifier::None;
  // Decimal number for a group without a written name; empty for fixed text.
  std::string name;
  std::string prefix;
  std::string suffix;
  bool operator==(const Part&) const = default;
};

enum class IgnoreCase : bool { No, Yes };

// https://urlpattern.spec.whatwg.org/#options
struct CompileOptions {
  // Segment wildcards stop at this; empty means they have no stop.
  std::string_view delimiter;  // one code point or empty
  // A character equal to this directly before a group becomes part of it, so that "/:id?" makes
  // the slash optional too under kPathnameOptions.
  std::string_view prefix;     // one code point or empty
  IgnoreCase ignore_case = IgnoreCase::No;
};

inline constexpr CompileOptions kDefaultOptions{"", "", IgnoreCase::No};
inline constexpr CompileOptions kHostnameOptions{".", "", IgnoreCase::No};
inline constexpr CompileOptions kPathnameOptions{"/", "/", IgnoreCase::No};

// https://urlpattern.spec.whatwg.org/#encoding-callback
using EncodingCallback = std::function<Result<std::string, PatternError>(std::string_view)>;

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>, PatternError> parse_pattern_string(std::string_view input,
                                                             const CompileOptions& options,
                                                             const EncodingCallback& encode);

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

}  // namespace base::url_pattern
