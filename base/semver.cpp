/*
 * Turns version text into a Version, writes it back as text and ranks two versions. Parsing cuts
 * the text at its separators first, then checks the pieces from left to right, and the first bad
 * piece ends the parse with a message. Pieces are string views into the caller's text until they
 * pass their checks; only then are they stored as numbers or copied into strings. Ordering relies
 * on those checks, since it compares numeric identifiers as digit strings.
 */
#include "base/semver.h"

#include <algorithm>
#include <optional>

namespace base::semver {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_numeric(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// The result converts to a Result of any value type that has ParseError as its error, so every
// parser here can return it directly.
base::Unexpected<ParseError> fail(std::string message) {
  return base::Unexpected{ParseError{std::move(message)}};
}

// <numeric identifier>: "0" or digits without a leading zero, within 64 bits.
Result<std::uint64_t, ParseError> parse_number(std::string_view s, const char* what) {
  if (s.empty()) return fail(std::string("empty ") + what + " version");
  if (!is_numeric(s)) return fail(std::string(what) + " version is not a number");
  if (s.size() > 1 && s[0] == '0') return fail(std::string(what) + " version has a leading zero");
  std::uint64_t value = 0;
  for (char c : s) {
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. With value 1844674407370955161, a digit of 5
    // gives exactly UINT64_MAX and passes; a digit of 6 lowers the limit to 1844674407370955160
    // and fails.
    if (value > (UINT64_MAX - digit) / 10) return fail(std::string(what) + " version is too large");
    value = value * 10 + digit;
  }
  return value;
}

// Yields at least one part and keeps empty ones: "" gives one empty part and "1." gives "1" and
// "". Callers depend on this to reject stray dots. The views are valid only as long as the text
// behind s.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    parts.push_back(
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

Result<std::vector<std::string>, ParseError> parse_identifiers(std::string_view s, bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return fail(std::string("empty ") + what + " identifier");
    if (!std::all_of(id.begin(), id.end(), is_identifier_char))
      return fail(std::string(what) + " identifier \"" + std::string(id) +
                  "\" has a character other than [0-9A-Za-z-]");
    // Build metadata may keep leading zeros, as in "+001". In a pre-release "0" passes but "01"
    // does not, which compare_identifier needs to rank by length.
    if (pre_release && is_numeric(id) && id.size() > 1 && id[0] == '0')
      return fail("numeric pre-release identifier \"" + std::string(id) + "\" has a leading zero");
    out.emplace_back(id);
  }
  return out;
}

// Semantic Versioning 2.0.0, rule 11.4 (https://semver.org/): numeric identifiers compare as
// numbers and rank below alphanumeric ones, which compare in ASCII order.
std::weak_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_numeric = is_numeric(a);
  bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // No leading zeros, so the longer digit string is the larger number; the digits may
    // exceed 64 bits.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // With equal lengths, character order of the digits is also numeric order.
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Version, ParseError> Version::parse(std::string_view text) {
  if (text.empty()) return fail("empty version text");
  std::string_view core = text;
  std::optional<std::string_view> pre;
  std::optional<std::string_view> build;
  // The plus sign must be cut off before the dash is sought, because build metadata may contain
  // dashes: "1.0.0+a-b" has no pre-release. A second plus stays in the build part and fails the
  // character check.
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
  }
  // Only the first dash separates, so "1.0.0-a-b" has the single identifier "a-b".
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
  }
  std::vector<std::string_view> numbers = split_dots(core);
  if (numbers.size() != 3)
    return fail("expected major.minor.patch, found " + std::to_string(numbers.size()) + " part(s)");
  Version version;
  version.m_major = QUORVANE_TRY(parse_number(numbers[0], "major"));
  version.m_minor = QUORVANE_TRY(parse_number(numbers[1], "minor"));
  version.m_patch = QUORVANE_TRY(parse_number(numbers[2], "patch"));
  // An absent part is skipped, but a present and empty one, as in "1.0.0-", reaches
  // parse_identifiers and fails.
  if (pre) version.m_pre_release = QUORVANE_TRY(parse_identifiers(*pre, true));
  if (build) version.m_build = QUORVANE_TRY(parse_identifiers(*build, false));
  return version;
}

std::string Version::to_string() const {
  std::string out =
      std::to_string(m_major) + "." + std::to_string(m_minor) + "." + std::to_string(m_patch);
  // An empty list adds nothing, not even its lead character.
  auto append = [&](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out += i == 0 ? lead : '.';
      out += ids[i];
    }
  };
  append('-', m_pre_release);
  append('+', m_build);
  return out;
}

std::weak_ordering Version::operator<=>(const Version& other) const {
  if (auto c = m_major <=> other.m_major; c != 0) return c;
  if (auto c = m_minor <=> other.m_minor; c != 0) return c;
  if (auto c = m_patch <=> other.m_patch; c != 0) return c;
  // A version with a pre-release ranks below the same version without one.
  if (m_pre_release.empty() != other.m_pre_release.empty())
    return m_pre_release.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  std::size_t n = std::min(m_pre_release.size(), other.m_pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(m_pre_release[i], other.m_pre_release[i]); c != 0) return c;
  // All shared identifiers are equal here, so the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return m_pre_release.size() <=> other.m_pre_release.size();
}

}  // namespace base::semver
