// Compiling a component: its part list, the program the standard's regular expression
// would be, and the direct form where the parts allow one.

#include <cstddef>
#include <functional>
#include <limits>

#include "base/ascii.h"
#include "base/url_pattern/byte_set.h"
#include "base/url_pattern/component.h"
#include "base/url_pattern/regex_parser.h"

namespace base::url_pattern {

namespace {

// Keeps a hostile or mistaken pattern from building a program that no test could afford.
constexpr std::size_t kMaxProgramSize = 4096;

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
    for (char c : options.delimiter)
      segment[static_cast<unsigned char>(c) >> 6] &=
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
  bool too_large() const { return m_c.m_program.size() > kMaxProgramSize || m_bodies > kMaxBodies; }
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
      auto parsed = parse_regex(part.value, m_ignore_case);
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
        case PartType::Regexp: return emit_alternatives(regex);
        case PartType::FixedText: return;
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

}  // namespace base::url_pattern
