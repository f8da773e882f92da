#include "base/url_pattern/component.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>

#include "base/ascii.h"

namespace base::url_pattern {

namespace {

constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();
// Keeps a hostile or mistaken pattern from building a program that no test could afford.
constexpr std::size_t kMaxProgramSize = 4096;
constexpr std::uint32_t kMaxRepeatCount = 100;

bool ascii_equal(std::string_view a, std::string_view b, bool ignore_case) {
  if (!ignore_case) return bytes_equal(a, b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_ascii_lower(a[i]) != b[i]) return false;  // b is already lower case
  return true;
}

std::size_t ascii_find(std::string_view haystack, std::string_view needle, std::size_t from,
                       std::size_t until, bool ignore_case) {
  if (!ignore_case) {
    const std::size_t at = haystack.substr(0, until).find(needle, from);
    return at;
  }
  if (until < needle.size()) return std::string_view::npos;
  for (std::size_t at = from; at + needle.size() <= until; ++at)
    if (ascii_equal(haystack.substr(at, needle.size()), needle, true)) return at;
  return std::string_view::npos;
}

using ByteSet = std::array<std::uint64_t, 4>;

void add_byte(ByteSet& set, unsigned char byte) { set[byte >> 6] |= std::uint64_t{1} << (byte & 63); }
bool has_byte(const ByteSet& set, unsigned char byte) {
  return (set[byte >> 6] >> (byte & 63)) & 1;
}
void add_range(ByteSet& set, unsigned char first, unsigned char last) {
  for (unsigned c = first; c <= last; ++c) add_byte(set, static_cast<unsigned char>(c));
}
ByteSet complement(const ByteSet& set) {
  return {~set[0], ~set[1], ~set[2], ~set[3]};
}
void add_all(ByteSet& set, const ByteSet& other) {
  for (std::size_t i = 0; i < 4; ++i) set[i] |= other[i];
}
void fold_case(ByteSet& set) {
  for (unsigned char c = 'a'; c <= 'z'; ++c) {
    const auto upper = static_cast<unsigned char>(c - 32);
    if (has_byte(set, c) || has_byte(set, upper)) {
      add_byte(set, c);
      add_byte(set, upper);
    }
  }
}

ByteSet digit_set() {
  ByteSet set{};
  add_range(set, '0', '9');
  return set;
}
ByteSet word_set() {
  ByteSet set{};
  add_range(set, '0', '9');
  add_range(set, 'a', 'z');
  add_range(set, 'A', 'Z');
  add_byte(set, '_');
  return set;
}
ByteSet space_set() {
  ByteSet set{};
  for (char c : std::string_view(" \t\n\v\f\r")) add_byte(set, static_cast<unsigned char>(c));
  return set;
}
// "." without the s flag: everything but line terminators.
ByteSet dot_set() {
  ByteSet set = complement(ByteSet{});
  set[0] &= ~((std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r'));
  return set;
}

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

class RegexParser {
 public:
  RegexParser(std::string_view source, bool ignore_case) : m_source(source), m_ignore_case(ignore_case) {}

  Result<std::vector<std::vector<RegexNode>>, PatternError> parse() {
    auto alternatives = parse_alternatives();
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
  char peek() const { return m_source[m_pos]; }

  std::vector<std::vector<RegexNode>> parse_alternatives() {
    std::vector<std::vector<RegexNode>> alternatives;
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
      case '.':
        node.set = dot_set();
        return true;
      case '[':
        return parse_class(node.set);
      case '\\':
        return parse_escape(node.set, /*in_class=*/false);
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
      case '$':
        fail("assertions are not supported");
        return false;
      case '*':
      case '+':
      case '?':
      case '{':
        fail("nothing to repeat");
        return false;
      case ']':
      case '}':
        fail("lone bracket");
        return false;
      default:
        add_byte(node.set, static_cast<unsigned char>(c));
        return true;
    }
  }

  bool parse_number(std::uint32_t& value) {
    const std::size_t start = m_pos;
    value = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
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
      default:
        return;
    }
    if (!at_end() && peek() == '?') {
      node.greedy = false;
      ++m_pos;
    }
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
      case 'd': add_all(set, digit_set()); m_last_was_class = true; return true;
      case 'D': add_all(set, complement(digit_set())); m_last_was_class = true; return true;
      case 'w': add_all(set, word_set()); m_last_was_class = true; return true;
      case 'W': add_all(set, complement(word_set())); m_last_was_class = true; return true;
      case 's': add_all(set, space_set()); m_last_was_class = true; return true;
      case 'S': add_all(set, complement(space_set())); m_last_was_class = true; return true;
      case 't': single('\t'); return true;
      case 'n': single('\n'); return true;
      case 'r': single('\r'); return true;
      case 'f': single('\f'); return true;
      case 'v': single('\v'); return true;
      case '0':
        if (!at_end() && peek() >= '0' && peek() <= '9') break;
        single('\0');
        return true;
      case 'x': {
        if (m_pos + 2 > m_source.size() || ascii_hex_digit_value(m_source[m_pos]) < 0 ||
            ascii_hex_digit_value(m_source[m_pos + 1]) < 0)
          break;
        const int value = ascii_hex_digit_value(m_source[m_pos]) * 16 + ascii_hex_digit_value(m_source[m_pos + 1]);
        m_pos += 2;
        if (value >= 0x80) {
          fail("\\x escapes above 7F are not supported");
          return false;
        }
        single(static_cast<char>(value));
        return true;
      }
      case '^': case '$': case '\\': case '.': case '*': case '+': case '?': case '(':
      case ')': case '[': case ']': case '{': case '}': case '|': case '/':
        single(c);
        return true;
      case '-':
        if (!in_class) break;
        single(c);
        return true;
      case 'b':
        if (!in_class) break;
        single('\b');
        return true;
      default:
        break;
    }
    fail(std::string("unsupported escape \\") + c);
    return false;
  }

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
      if (m_pos + 1 < m_source.size() && peek() == '-' && m_source[m_pos + 1] != ']') {
        ++m_pos;
        ByteSet last{};
        int last_byte = -1;
        if (!parse_class_atom(last, last_byte)) return false;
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
      for (int value = 0; value < 256; ++value)
        if (has_byte(set, static_cast<unsigned char>(value))) byte = value;
      return true;
    }
    add_byte(set, static_cast<unsigned char>(c));
    byte = static_cast<unsigned char>(c);
    return true;
  }

  static constexpr std::size_t kMaxGroupDepth = 32;

  std::string_view m_source;
  bool m_ignore_case;
  std::size_t m_pos = 0;
  std::size_t m_depth = 0;
  bool m_last_was_class = false;
  std::string m_error;
};

}  // namespace

// Turns a part list into the program of the regular expression that the standard would
// generate for it (https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list),
// keeping its preference order, so that group values come out as a regular expression
// engine would give them.
class ProgramBuilder {
 public:
  ProgramBuilder(Component& component, const CompileOptions& options)
      : m_c(component), m_ignore_case(options.ignore_case == IgnoreCase::Yes) {
    // https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
    ByteSet segment = complement(ByteSet{});
    for (char c : options.delimiter) segment[static_cast<unsigned char>(c) >> 6] &=
        ~(std::uint64_t{1} << (static_cast<unsigned char>(c) & 63));
    if (m_ignore_case) {
      // [^x] with the i flag excludes both cases of x.
      ByteSet excluded = complement(segment);
      fold_case(excluded);
      segment = complement(excluded);
    }
    m_segment_set = add_set(segment);
    m_full_set = add_set(dot_set());
  }

  bool build(std::string& error) {
    std::uint32_t group = 0;
    for (const Part& part : m_c.m_parts) {
      if (!emit_part(part, group, error)) return false;
      if (too_large()) {
        error = "pattern too large";
        return false;
      }
    }
    emit({Component::Op::Match});
    return true;
  }

 private:
  using Op = Component::Op;

  std::uint32_t add_set(const ByteSet& set) {
    for (std::size_t i = 0; i < m_c.m_sets.size(); ++i)
      if (m_c.m_sets[i] == set) return static_cast<std::uint32_t>(i);
    m_c.m_sets.push_back(set);
    return static_cast<std::uint32_t>(m_c.m_sets.size() - 1);
  }
  std::uint32_t here() const { return static_cast<std::uint32_t>(m_c.m_program.size()); }
  std::uint32_t emit(Component::Inst inst) {
    m_c.m_program.push_back(inst);
    return here() - 1;
  }
  void emit_literal(std::string_view text) {
    if (text.empty()) return;
    const auto offset = static_cast<std::uint32_t>(m_c.m_text.size());
    for (char c : text) m_c.m_text += m_ignore_case ? to_ascii_lower(c) : c;
    emit({Op::Literal, offset, static_cast<std::uint32_t>(text.size())});
  }
  void emit_set(std::uint32_t set) { emit({Op::Set, set}); }

  // Nested repeats multiply: a pattern past the size limit stops being built at once, before
  // its copies cost time or memory. Bodies that emit nothing count as work too.
  bool too_large() const {
    return m_c.m_program.size() > kMaxProgramSize || m_bodies > kMaxBodies;
  }
  void emit_body(const std::function<void()>& body) {
    if (too_large()) return;
    ++m_bodies;
    body();
  }

  // body{min,max}, greedy or lazy.
  void emit_repeat(const std::function<void()>& body, std::uint32_t min, std::uint32_t max,
                   bool greedy) {
    for (std::uint32_t i = 0; i < min && !too_large(); ++i) emit_body(body);
    if (max == kUnbounded) {
      const std::uint32_t loop = emit({Op::Split});
      const std::uint32_t entry = emit_optional_iteration(body, loop);
      set_split(loop, entry, here(), greedy);
      return;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> splits;  // (split, iteration entry)
    for (std::uint32_t i = min; i < max && !too_large(); ++i) {
      const std::uint32_t split = emit({Op::Split});
      const std::uint32_t entry = emit_optional_iteration(body, 0);
      // An iteration goes on to the next one, which starts here.
      if (m_last_exit != kNoExit) m_c.m_program[m_last_exit].a = here();
      splits.emplace_back(split, entry);
    }
    for (auto [split, entry] : splits) set_split(split, entry, here(), greedy);
  }

  // One iteration of a body past the repeat's minimum, which ECMAScript refuses when it
  // matches the empty string (RepeatMatcher: "if min is zero and y's endIndex = x's
  // endIndex, return failure"), so that "(a*)?" leaves its group undefined against "". The
  // body is emitted twice: the copy entered first has consumed nothing yet and fails where
  // it would end; its first consuming step goes on in the other copy, which ends normally.
  // A state is thus still one (instruction, position), and the run's marks stay sound. The
  // iteration ends with a jump to `after` (m_last_exit, for the caller to patch when 0),
  // or falls through; returns its entry.
  std::uint32_t emit_optional_iteration(const std::function<void()>& body, std::uint32_t after) {
    m_last_exit = kNoExit;
    const std::uint32_t begin = here();
    emit_body(body);
    const std::uint32_t end = here();
    // A body that starts by consuming can never match the empty string, and needs no copy.
    const bool always_consumes = end > begin && consumes(m_c.m_program[begin]);
    if (always_consumes && after == 0) return begin;  // falls through to what follows
    m_last_exit = emit({Op::Jump, after});
    if (always_consumes) return begin;
    const std::uint32_t entry = here();
    // Where each instruction of [begin, end] lands in the copy: a consuming one is
    // followed by a jump back into the original, and the end becomes a failure.
    std::vector<std::uint32_t> address(end - begin + 1);
    std::uint32_t next = entry;
    for (std::uint32_t pc = begin; pc < end; ++pc) {
      address[pc - begin] = next;
      next += consumes(m_c.m_program[pc]) ? 2 : 1;
    }
    address[end - begin] = next;
    auto relocate = [&](std::uint32_t target) {
      return target >= begin && target <= end ? address[target - begin] : target;
    };
    for (std::uint32_t pc = begin; pc < end && !too_large(); ++pc) {
      Component::Inst inst = m_c.m_program[pc];
      if (inst.op == Op::Split) {
        inst.a = relocate(inst.a);
        inst.b = relocate(inst.b);
      } else if (inst.op == Op::Jump) {
        inst.a = relocate(inst.a);
      }
      emit(inst);
      if (consumes(inst)) emit({Op::Jump, pc + 1});
    }
    emit({Op::Fail});
    return entry;
  }
  static bool consumes(const Component::Inst& inst) {
    return inst.op == Op::Set || (inst.op == Op::Literal && inst.b > 0);
  }
  void set_split(std::uint32_t at, std::uint32_t take, std::uint32_t skip, bool greedy) {
    m_c.m_program[at].a = greedy ? take : skip;
    m_c.m_program[at].b = greedy ? skip : take;
  }
  void emit_modified(PartModifier modifier, const std::function<void()>& body) {
    switch (modifier) {
      case PartModifier::None: return body();
      case PartModifier::Optional: return emit_repeat(body, 0, 1, true);
      case PartModifier::ZeroOrMore: return emit_repeat(body, 0, kUnbounded, true);
      case PartModifier::OneOrMore: return emit_repeat(body, 1, kUnbounded, true);
    }
  }

  void emit_regex_sequence(const std::vector<RegexNode>& sequence) {
    for (const RegexNode& node : sequence) {
      emit_repeat([&] { emit_regex_atom(node); }, node.min, node.max, node.greedy);
    }
  }
  void emit_regex_atom(const RegexNode& node) {
    if (node.kind == RegexNode::Kind::Set) {
      ByteSet set = node.set;
      if (m_ignore_case) fold_case(set);
      return emit_set(add_set(set));
    }
    emit_alternatives(node.alternatives);
  }
  void emit_alternatives(const std::vector<std::vector<RegexNode>>& alternatives) {
    std::vector<std::uint32_t> jumps;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      std::uint32_t split = 0;
      const bool last = i + 1 == alternatives.size();
      if (!last) split = emit({Op::Split});
      emit_regex_sequence(alternatives[i]);
      if (!last) {
        jumps.push_back(emit({Op::Jump}));
        set_split(split, split + 1, here(), true);
      }
    }
    for (std::uint32_t jump : jumps) m_c.m_program[jump].a = here();
  }

  bool emit_part(const Part& part, std::uint32_t& group, std::string& error) {
    if (part.type == PartType::FixedText) {
      emit_modified(part.modifier, [&] { emit_literal(part.value); });
      return true;
    }
    std::vector<std::vector<RegexNode>> regex;
    if (part.type == PartType::Regexp) {
      auto parsed = RegexParser(part.value, m_ignore_case).parse();
      if (!parsed.has_value()) {
        error = parsed.error().message;
        return false;
      }
      regex = std::move(parsed.value());
    }
    auto value = [&] {
      switch (part.type) {
        case PartType::SegmentWildcard:  // [^delimiter]+?
          return emit_repeat([&] { emit_set(m_segment_set); }, 1, kUnbounded, false);
        case PartType::FullWildcard:  // .*
          return emit_repeat([&] { emit_set(m_full_set); }, 0, kUnbounded, true);
        case PartType::Regexp:
          return emit_alternatives(regex);
        case PartType::FixedText:
          return;
      }
    };
    const std::uint32_t start_slot = 2 * group;
    const std::uint32_t end_slot = start_slot + 1;
    ++group;
    const bool repeated =
        part.modifier == PartModifier::ZeroOrMore || part.modifier == PartModifier::OneOrMore;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (!repeated) {
        // "(" value ")" modifier
        emit_modified(part.modifier, [&] {
          emit({Op::Save, start_slot});
          value();
          emit({Op::Save, end_slot});
        });
      } else {
        // "((?:" value ")" modifier ")"
        emit({Op::Save, start_slot});
        emit_modified(part.modifier, value);
        emit({Op::Save, end_slot});
      }
      return true;
    }
    if (!repeated) {
      // "(?:" prefix "(" value ")" suffix ")" modifier
      emit_modified(part.modifier, [&] {
        emit_literal(part.prefix);
        emit({Op::Save, start_slot});
        value();
        emit({Op::Save, end_slot});
        emit_literal(part.suffix);
      });
      return true;
    }
    // "(?:" prefix "((?:" value ")(?:" suffix prefix "(?:" value "))*)" suffix ")" ["?"]
    emit_modified(part.modifier == PartModifier::ZeroOrMore ? PartModifier::Optional
                                                            : PartModifier::None,
                  [&] {
                    emit_literal(part.prefix);
                    emit({Op::Save, start_slot});
                    value();
                    emit_repeat(
                        [&] {
                          emit_literal(part.suffix);
                          emit_literal(part.prefix);
                          value();
                        },
                        0, kUnbounded, true);
                    emit({Op::Save, end_slot});
                    emit_literal(part.suffix);
                  });
    return true;
  }

  static constexpr std::uint32_t kNoExit = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t kMaxBodies = 1 << 16;

  Component& m_c;
  bool m_ignore_case;
  std::size_t m_bodies = 0;
  std::uint32_t m_last_exit = kNoExit;  // the closing jump of the last optional iteration
  std::uint32_t m_segment_set = 0;
  std::uint32_t m_full_set = 0;
};

Result<Component, PatternError> Component::compile(std::string_view input,
                                                   const EncodingCallback& encode,
                                                   const CompileOptions& options) {
  Component component;
  component.m_parts = QUORVANE_TRY(parse_pattern_string(input, options, encode));
  component.m_ignore_case = options.ignore_case == IgnoreCase::Yes;
  for (const Part& part : component.m_parts) {
    if (part.type == PartType::FixedText) continue;
    component.m_names.push_back(part.name);
  }
  std::string error;
  if (!ProgramBuilder(component, options).build(error))
    return Unexpected{PatternError{std::move(error)}};

  // The direct form: fixed text and unmodified full wildcards only, which is what the
  // patterns of an access policy are made of ("https", "*", "/*", "*.example.com").
  bool direct = true;
  bool any_wildcard = false;
  std::vector<std::string> chunks(1);
  for (const Part& part : component.m_parts) {
    if (part.modifier != PartModifier::None ||
        (part.type != PartType::FixedText && part.type != PartType::FullWildcard)) {
      direct = false;
      break;
    }
    if (part.type == PartType::FixedText) {
      chunks.back() += part.value;
      continue;
    }
    chunks.back() += part.prefix;
    chunks.emplace_back(part.suffix);
    any_wildcard = true;
  }
  if (direct) {
    if (component.m_ignore_case)
      for (std::string& chunk : chunks)
        for (char& c : chunk) c = to_ascii_lower(c);
    for (const std::string& chunk : chunks) component.m_chunks_length += chunk.size();
    component.m_chunks = std::move(chunks);
    if (!any_wildcard)
      component.m_shape = Shape::Exact;
    else if (component.m_chunks.size() == 2 && component.m_chunks_length == 0)
      component.m_shape = Shape::Everything;
    else
      component.m_shape = Shape::Glob;
  }
  return component;
}

bool Component::literal_at(std::string_view input, std::size_t pos, std::uint32_t offset,
                           std::uint32_t length) const {
  if (input.size() - pos < length) return false;
  return ascii_equal(input.substr(pos, length), std::string_view(m_text).substr(offset, length),
                     m_ignore_case);
}

bool Component::glob_test(std::string_view input) const {
  // Every wildcard matches any run, so taking each middle chunk at its leftmost place
  // never loses a match; the whole test is linear in the input.
  if (input.size() < m_chunks_length) return false;
  const std::string_view first = m_chunks.front();
  const std::string_view last = m_chunks.back();
  const std::size_t until = input.size() - last.size();
  if (!ascii_equal(std::string_view(input.data(), first.size()), first, m_ignore_case) ||
      !ascii_equal(std::string_view(input.data() + until, last.size()), last, m_ignore_case))
    return false;
  std::size_t from = first.size();
  for (std::size_t i = 1; i + 1 < m_chunks.size(); ++i) {
    const std::size_t at = ascii_find(input, m_chunks[i], from, until, m_ignore_case);
    if (at == std::string_view::npos) return false;
    from = at + m_chunks[i].size();
  }
  return true;
}

bool Component::test(std::string_view input, MatchEngine engine) const {
  // ".*" does not match a line terminator, while the direct forms take every wildcard as
  // "any run"; a text holding one therefore goes to the general program.
  for (char c : input)
    if (c == '\n' || c == '\r') return run(input, nullptr);
  return test_canonical(input, engine);
}

bool Component::test_other(std::string_view input, MatchEngine engine) const {
  if (engine == MatchEngine::Auto) {
    switch (m_shape) {
      case Shape::Everything:
        return true;
      case Shape::Exact:
        return ascii_equal(input, m_chunks.front(), m_ignore_case);
      case Shape::Glob:
        return glob_test(input);
      case Shape::General:
        break;
    }
  }
  return run(input, nullptr);
}

std::optional<std::vector<GroupValue>> Component::exec(std::string_view input) const {
  std::vector<std::size_t> slots(2 * m_names.size(), std::string_view::npos);
  if (!run(input, &slots)) return std::nullopt;
  std::vector<GroupValue> groups;
  groups.reserve(m_names.size());
  for (std::size_t i = 0; i < m_names.size(); ++i) {
    GroupValue group{m_names[i], std::nullopt};
    const std::size_t begin = slots[2 * i];
    const std::size_t end = slots[2 * i + 1];
    if (begin != std::string_view::npos && end != std::string_view::npos && end >= begin)
      group.value = std::string(input.substr(begin, end - begin));
    groups.push_back(std::move(group));
  }
  return groups;
}

namespace {

// Scratch space of the backtracking run, kept per thread so that a test allocates only
// when an input is longer than any this thread has seen.
struct Scratch {
  struct Job {
    std::uint32_t pc;
    std::uint32_t slot;  // kNoSlot for an alternative to explore, else a slot to restore
    std::size_t pos;
  };
  std::vector<std::uint64_t> visited;
  std::vector<Job> jobs;
  std::size_t cost = 0;  // jobs taken and instructions stepped through by the latest run
};
thread_local Scratch scratch;
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// A backtracking run that marks each (instruction, position) it has tried. A state that
// failed once fails again, whatever the captures (the program has no backreferences), so
// the run takes at most program size * (input size + 1) steps: no pattern can make a test
// explode. The first match found is the one a backtracking regular expression engine finds.
std::size_t Component::last_run_cost() { return scratch.cost; }

bool Component::run(std::string_view input, std::vector<std::size_t>* slots) const {
  const std::size_t columns = input.size() + 1;
  const std::size_t bits = m_program.size() * columns;
  const std::size_t words = (bits + 63) / 64;
  if (scratch.visited.size() < words) scratch.visited.resize(words);
  std::fill_n(scratch.visited.begin(), words, 0);
  scratch.jobs.clear();
  scratch.jobs.push_back({0, kNoSlot, 0});
  scratch.cost = 0;
  auto& visited = scratch.visited;
  while (!scratch.jobs.empty()) {
    const Scratch::Job job = scratch.jobs.back();
    scratch.jobs.pop_back();
    ++scratch.cost;
    if (job.slot != kNoSlot) {
      (*slots)[job.slot] = job.pos;
      continue;
    }
    std::uint32_t pc = job.pc;
    std::size_t pos = job.pos;
    while (true) {
      const std::size_t bit = pc * columns + pos;
      if ((visited[bit >> 6] >> (bit & 63)) & 1) break;
      visited[bit >> 6] |= std::uint64_t{1} << (bit & 63);
      ++scratch.cost;
      const Inst& inst = m_program[pc];
      bool failed = false;
      switch (inst.op) {
        case Op::Literal:
          if (!literal_at(input, pos, inst.a, inst.b)) {
            failed = true;
            break;
          }
          pos += inst.b;
          ++pc;
          break;
        case Op::Set:
          if (pos >= input.size() ||
              !has_byte(m_sets[inst.a], static_cast<unsigned char>(input[pos]))) {
            failed = true;
            break;
          }
          ++pos;
          ++pc;
          break;
        case Op::Split:
          scratch.jobs.push_back({inst.b, kNoSlot, pos});
          pc = inst.a;
          break;
        case Op::Jump:
          pc = inst.a;
          break;
        case Op::Save:
          if (slots != nullptr) {
            scratch.jobs.push_back({0, inst.a, (*slots)[inst.a]});
            (*slots)[inst.a] = pos;
          }
          ++pc;
          break;
        case Op::Match:
          if (pos == input.size()) return true;
          failed = true;
          break;
        case Op::Fail:
          failed = true;
          break;
      }
      if (failed) break;
    }
  }
  return false;
}

}  // namespace base::url_pattern
