/*
 * Recursive descent parser for a subset of regular expressions, without captures or assertions,
 * that yields alternatives, each a sequence of quantified RegexNodes. Characters, classes and
 * escapes become byte sets, and a "(?:...)" group holds its own alternatives. The methods share
 * the cursor m_pos and the first error in m_error; once that is set the loops stop, and parse()
 * drops the partial result.
 */
#include "base/url_pattern/regex_parser.h"

#include <cstddef>
#include <string>

#include "base/ascii.h"

namespace base::url_pattern {

namespace {

// Limit for counts written in braces. The program builder emits the body again for each repeat, so
// counts multiply when groups nest.
constexpr std::uint32_t kMaxRepeatCount = 100;

class RegexParser {
 public:
  RegexParser(std::string_view source, bool ignore_case)
      : m_source(source), m_ignore_case(ignore_case) {}

  Result<std::vector<std::vector<RegexNode>>, PatternError> parse() {
    auto alternatives = parse_alternatives();
    // The error is checked first, since a failed parse can also stop short of the end. Without an
    // error, the stop can only be a ")" that no group opened, as in "a)b".
    if (!m_error.empty()) return Unexpected{PatternError{m_error}};
    if (m_pos != m_source.size()) return Unexpected{PatternError{error_text("unmatched \")\"")}};
    return alternatives;
  }

 private:
  std::string error_text(std::string_view why) const {
    return "regular expression \"" + std::string(m_source) + "\": " + std::string(why);
  }
  void fail(std::string_view why) {
    if (m_error.empty()) m_error = error_text(why);
  }
  bool at_end() const { return m_pos >= m_source.size(); }
  // Callers must know that a character is left; there is no bounds check here.
  char peek() const { return m_source[m_pos]; }

  std::vector<std::vector<RegexNode>> parse_alternatives() {
    std::vector<std::vector<RegexNode>> alternatives;
    // A sequence may be empty: "a|" gives two alternatives, the second matching the empty string.
    alternatives.push_back(parse_sequence());
    while (m_error.empty() && !at_end() && peek() == '|') {
      ++m_pos;
      alternatives.push_back(parse_sequence());
    }
    return alternatives;
  }

  std::vector<RegexNode> parse_sequence() {
    std::vector<RegexNode> sequence;
    while (m_error.empty() && !at_end() && peek() != '|' && peek() != ')') {
      RegexNode node;
      if (!parse_atom(node)) return sequence;
      parse_quantifier(node);
      sequence.push_back(std::move(node));
    }
    return sequence;
  }

  bool parse_atom(RegexNode& node) {
    const char c = peek();
    ++m_pos;
    switch (c) {
      case '.': node.set = dot_set(); return true;
      case '[': return parse_class(node.set);
      case '\\': return parse_escape(node.set, /*in_class=*/false);
      case '(': {
        if (m_source.substr(m_pos, 2) != "?:") {
          fail("only non-capturing groups (?:...) are supported");
          return false;
        }
        m_pos += 2;
        // The parser recurses once per group: a bound on nesting bounds its stack.
        if (++m_depth > kMaxGroupDepth) {
          fail("groups nested too deeply");
          return false;
        }
        node.kind = RegexNode::Kind::Group;
        node.alternatives = parse_alternatives();
        --m_depth;
        if (!m_error.empty()) return false;
        if (at_end() || peek() != ')') {
          fail("unclosed group");
          return false;
        }
        ++m_pos;
        return true;
      }
      case '^':
      case '$': fail("assertions are not supported"); return false;
      case '*':
      case '+':
      case '?':
      case '{': fail("nothing to repeat"); return false;
      case ']':
      case '}': fail("lone bracket"); return false;
      default: add_byte(node.set, static_cast<unsigned char>(c)); return true;
    }
  }

  bool parse_number(std::uint32_t& value) {
    const std::size_t start = m_pos;
    value = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      // Clamping keeps a long digit string from wrapping round to a small number: the largest
      // intermediate value is 100000 * 10 + 9, which fits 32 bits, and 100000 is still far above
      // kMaxRepeatCount, so it gets refused.
      value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(peek() - '0'), 100000);
      ++m_pos;
    }
    return m_pos > start;
  }

  void parse_quantifier(RegexNode& node) {
    if (at_end()) return;
    switch (peek()) {
      case '*':
        node.min = 0;
        node.max = kUnbounded;
        ++m_pos;
        break;
      case '+':
        node.min = 1;
        node.max = kUnbounded;
        ++m_pos;
        break;
      case '?':
        node.min = 0;
        node.max = 1;
        ++m_pos;
        break;
      // "{3}" gives 3 and 3, "{2,5}" gives 2 and 5, "{2,}" gives 2 and kUnbounded, and "{,5}"
      // fails because the minimum is required.
      case '{': {
        ++m_pos;
        std::uint32_t min = 0;
        std::uint32_t max = 0;
        if (!parse_number(min)) return fail("incomplete quantifier");
        max = min;
        if (!at_end() && peek() == ',') {
          ++m_pos;
          if (!parse_number(max)) max = kUnbounded;
        }
        if (at_end() || peek() != '}') return fail("incomplete quantifier");
        ++m_pos;
        if (max < min) return fail("numbers out of order in quantifier");
        if (min > kMaxRepeatCount || (max != kUnbounded && max > kMaxRepeatCount))
          return fail("repeat count too large");
        node.min = min;
        node.max = max;
        break;
      }
      default: return;
    }
    if (!at_end() && peek() == '?') {
      node.greedy = false;
      ++m_pos;
    }
    // An atom takes one quantifier and one lazy mark: "a+?" passes, "a+?*" fails.
    if (!at_end() && (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{'))
      fail("nothing to repeat");
  }

  // Reads the escape after "\" into set; returns false on error. A class escape (\d ...)
  // sets m_last_was_class so that ranges can refuse it.
  bool parse_escape(ByteSet& set, bool in_class) {
    m_last_was_class = false;
    if (at_end()) {
      fail("trailing backslash");
      return false;
    }
    const char c = peek();
    ++m_pos;
    auto single = [&set](char byte) { add_byte(set, static_cast<unsigned char>(byte)); };
    switch (c) {
      case 'd':
        add_all(set, digit_set());
        m_last_was_class = true;
        return true;
      case 'D':
        add_all(set, complement(digit_set()));
        m_last_was_class = true;
        return true;
      case 'w':
        add_all(set, word_set());
        m_last_was_class = true;
        return true;
      case 'W':
        add_all(set, complement(word_set()));
        m_last_was_class = true;
        return true;
      case 's':
        add_all(set, space_set());
        m_last_was_class = true;
        return true;
      case 'S':
        add_all(set, complement(space_set()));
        m_last_was_class = true;
        return true;
      case 't': single('\t'); return true;
      case 'n': single('\n'); return true;
      case 'r': single('\r'); return true;
      case 'f': single('\f'); return true;
      case 'v': single('\v'); return true;
      case '0':
        // "\0" is the zero byte only if no digit follows; "\01" goes on to the unsupported escape
        // error.
        if (!at_end() && peek() >= '0' && peek() <= '9') break;
        single('\0');
        return true;
      case 'x': {
        // Both digits must exist before they are read; "\x4" ends as an unsupported escape, "\x41"
        // gives 4 * 16 + 1 = 65.
        if (m_pos + 2 > m_source.size() || ascii_hex_digit_value(m_source[m_pos]) < 0 ||
            ascii_hex_digit_value(m_source[m_pos + 1]) < 0)
          break;
        const int value =
            ascii_hex_digit_value(m_source[m_pos]) * 16 + ascii_hex_digit_value(m_source[m_pos + 1]);
        m_pos += 2;
        // A set holds single bytes, while code points from 80 hex up take several bytes in UTF-8.
        if (value >= 0x80) {
          fail("\\x escapes above 7F are not supported");
          return false;
        }
        single(static_cast<char>(value));
        return true;
      }
      case '^':
      case '$':
      case '\\':
      case '.':
      case '*':
      case '+':
      case '?':
      case '(':
      case ')':
      case '[':
      case ']':
      case '{':
      case '}':
      case '|':
      case '/': single(c); return true;
      case '-':
        if (!in_class) break;
        single(c);
        return true;
      // In a class this is a backspace; outside one it would be a word boundary, which is an
      // assertion.
      case 'b':
        if (!in_class) break;
        single('\b');
        return true;
      default: break;
    }
    fail(std::string("unsupported escape \\") + c);
    return false;
  }

  // Called with the opening bracket already consumed. "[]" gives the empty set and "[^]" the full
  // one.
  bool parse_class(ByteSet& result) {
    bool negated = false;
    if (!at_end() && peek() == '^') {
      negated = true;
      ++m_pos;
    }
    ByteSet set{};
    while (true) {
      if (at_end()) {
        fail("unterminated character class");
        return false;
      }
      if (peek() == ']') {
        ++m_pos;
        break;
      }
      // One class atom, maybe the start of a range.
      ByteSet first{};
      int first_byte = -1;
      if (!parse_class_atom(first, first_byte)) return false;
      // A "-" right before "]" is literal, as in "[a-]", and so is a leading one, which is read as
      // an atom. The length test keeps the look ahead in bounds and leaves a character for the
      // second atom.
      if (m_pos + 1 < m_source.size() && peek() == '-' && m_source[m_pos + 1] != ']') {
        ++m_pos;
        ByteSet last{};
        int last_byte = -1;
        if (!parse_class_atom(last, last_byte)) return false;
        // A byte of -1 marks a class escape, so "[\d-z]" has no single byte to start the range
        // from.
        if (first_byte < 0 || last_byte < 0) {
          fail("class escape in a range");
          return false;
        }
        if (last_byte < first_byte) {
          fail("range out of order in character class");
          return false;
        }
        add_range(set, static_cast<unsigned char>(first_byte), static_cast<unsigned char>(last_byte));
        continue;
      }
      add_all(set, first);
    }
    // Folding comes before the complement: "[^a]" ignoring case first becomes {a, A} and then
    // everything else. In the other order the complement would hold "A", and folding it would
    // bring "a" back.
    if (m_ignore_case) fold_case(set);
    result = negated ? complement(set) : set;
    return true;
  }

  // One atom of a class: a byte (byte set to its value) or a class escape (byte -1).
  bool parse_class_atom(ByteSet& set, int& byte) {
    const char c = peek();
    ++m_pos;
    if (c == '\\') {
      if (!parse_escape(set, /*in_class=*/true)) return false;
      if (m_last_was_class) {
        byte = -1;
        return true;
      }
      // The escape added a single byte to a set that the caller passed in empty, so the scan finds
      // that byte.
      for (int value = 0; value < 256; ++value)
        if (has_byte(set, static_cast<unsigned char>(value))) byte = value;
      return true;
    }
    add_byte(set, static_cast<unsigned char>(c));
    // Converted through unsigned char, since a negative value would read as a class escape.
    byte = static_cast<unsigned char>(c);
    return true;
  }

  // Nesting 32 deep passes, 33 fails.
  static constexpr std::size_t kMaxGroupDepth = 32;

  std::string_view m_source;
  bool m_ignore_case;
  std::size_t m_pos = 0;
  std::size_t m_depth = 0;
  bool m_last_was_class = false;
  std::string m_error;
};

}  // namespace

Result<std::vector<std::vector<RegexNode>>, PatternError> parse_regex(std::string_view source,
                                                                      bool ignore_case) {
  return RegexParser(source, ignore_case).parse();
}

}  // namespace base::url_pattern
