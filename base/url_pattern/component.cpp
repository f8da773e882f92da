#include "base/url_pattern/component.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "base/ascii.h"
#include "base/url_pattern/byte_set.h"

namespace base::url_pattern {

namespace {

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

}  // namespace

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
      case Shape::Everything: return true;
      case Shape::Exact: return ascii_equal(input, m_chunks.front(), m_ignore_case);
      case Shape::Glob: return glob_test(input);
      case Shape::General: break;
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
          if (pos >= input.size() || !has_byte(m_sets[inst.a], static_cast<unsigned char>(input[pos]))) {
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
        case Op::Jump: pc = inst.a; break;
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
        case Op::Fail: failed = true; break;
      }
      if (failed) break;
    }
  }
  return false;
}

bool protocol_component_matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
    if (protocol.test(scheme)) return true;
  return false;
}

}  // namespace base::url_pattern
