#pragma once

// One compiled component of a URL pattern: what the standard keeps as a regular expression
// and a name list (https://urlpattern.spec.whatwg.org/#component), compiled here into a
// small program instead. A pattern is compiled once; a test then runs without a regular
// expression engine and, after a thread's first long input, without allocating.
//
// Matching is by bytes. Every component of a parsed URL is ASCII (the URL parser
// percent-encodes or punycode-encodes everything else), and fixed text of a pattern is
// canonicalised the same way, so bytes and code points agree wherever it matters.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/url_pattern/error.h"
#include "base/url_pattern/pattern_parser.h"

namespace base::url_pattern {

// Which engine answers test(). Auto takes the direct comparisons where the part list allows
// them; Backtracking always runs the general program (tests compare the two).
enum class MatchEngine { Auto, Backtracking };

struct GroupValue {
  std::string name;
  std::optional<std::string> value;  // absent when an optional group took no part
  bool operator==(const GroupValue&) const = default;
};

// Byte equality for the short texts of URL components, without a call into the C library.
inline bool bytes_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  const std::size_t n = a.size();
  // Loads that may overlap, so that every length takes a handful of comparisons.
  auto load8 = [](const char* p) {
    std::uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return v;
  };
  auto load4 = [](const char* p) {
    std::uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
  };
  if (n >= 8) {
    // The first and last eight bytes cover every length up to 16 without a loop.
    for (std::size_t at = 8; at + 8 < n; at += 8)
      if (load8(x + at) != load8(y + at)) return false;
    return load8(x) == load8(y) && load8(x + n - 8) == load8(y + n - 8);
  }
  if (n >= 4) return load4(x) == load4(y) && load4(x + n - 4) == load4(y + n - 4);
  if (n == 0) return true;
  return x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1];
}

class Component {
 public:
  // https://urlpattern.spec.whatwg.org/#compile-a-component
  static Result<Component, PatternError> compile(std::string_view input, const EncodingCallback& encode,
                                                 const CompileOptions& options);

  bool test(std::string_view input, MatchEngine engine = MatchEngine::Auto) const;
  // The same for an input known to hold no line terminator, as every component of a parsed
  // URL is (the URL parser removes them), which spares a scan of the input.
  bool test_canonical(std::string_view input, MatchEngine engine = MatchEngine::Auto) const {
    // The commonest forms inline: "*", plain fixed text and prefix "*" suffix ("/*",
    // "*.example.com", "app-*.example.com").
    if (engine == MatchEngine::Auto && !m_ignore_case) {
      switch (m_shape) {
        case Shape::Everything: return true;
        case Shape::Exact: return bytes_equal(input, m_chunks.front());
        case Shape::Glob:
          if (m_chunks.size() != 2) break;
          return input.size() >= m_chunks_length &&
                 bytes_equal(std::string_view(input.data(), m_chunks.front().size()),
                             m_chunks.front()) &&
                 bytes_equal(std::string_view(input.data() + input.size() - m_chunks.back().size(),
                                              m_chunks.back().size()),
                             m_chunks.back());
        case Shape::General: break;
      }
    }
    return test_other(input, engine);
  }

  // The group values of a match, in the order of the name list; absent when no match.
  std::optional<std::vector<GroupValue>> exec(std::string_view input) const;

  // What a general run may cost at most for an input of `size` bytes: it steps through
  // each (instruction, position) once, and takes at most one job more than it pushed, one
  // per step. And what the latest general run on this thread cost (jobs taken plus
  // steps), so that tests and fuzzing can hold every pattern to that bound.
  std::size_t cost_bound(std::size_t size) const { return 2 * m_program.size() * (size + 1) + 1; }
  static std::size_t last_run_cost();

  const std::vector<Part>& parts() const { return m_parts; }
  const std::vector<std::string>& group_name_list() const { return m_names; }

  enum class Shape { Everything, Exact, Glob, General };
  Shape shape() const { return m_shape; }
  // The one text the component matches, when it is plain fixed text compared exactly.
  std::optional<std::string_view> exact_text() const {
    if (m_shape != Shape::Exact || m_ignore_case) return std::nullopt;
    return m_chunks.front();
  }
  // The fixed text before and after the one wildcard, when the component is prefix "*"
  // suffix compared exactly.
  std::optional<std::pair<std::string_view, std::string_view>> affixes() const {
    if (m_shape != Shape::Glob || m_ignore_case || m_chunks.size() != 2) return std::nullopt;
    return std::pair<std::string_view, std::string_view>(m_chunks.front(), m_chunks.back());
  }

 private:
  enum class Op : std::uint8_t { Literal, Set, Split, Jump, Save, Match, Fail };
  struct Inst {
    Op op;
    std::uint32_t a = 0;  // Literal: text offset; Set: set index; Split/Jump: target; Save: slot
    std::uint32_t b = 0;  // Literal: length; Split: the less preferred target
  };
  using ByteSet = std::array<std::uint64_t, 4>;
  friend class ProgramBuilder;

  Component() = default;
  bool run(std::string_view input, std::vector<std::size_t>* slots) const;
  bool literal_at(std::string_view input, std::size_t pos, std::uint32_t offset,
                  std::uint32_t length) const;
  bool glob_test(std::string_view input) const;
  bool test_other(std::string_view input, MatchEngine engine) const;

  std::vector<Part> m_parts;
  std::vector<std::string> m_names;
  bool m_ignore_case = false;

  std::vector<Inst> m_program;
  std::string m_text;  // literal bytes of the program, lower-cased when ignoring case
  std::vector<ByteSet> m_sets;

  // Direct form for Exact and Glob: literal chunks with "any run" between consecutive ones.
  Shape m_shape = Shape::General;
  std::vector<std::string> m_chunks;
  std::size_t m_chunks_length = 0;
};

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& protocol);

}  // namespace base::url_pattern
