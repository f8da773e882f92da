#pragma once

// What a fuzz target does when an invariant breaks: says which, and aborts, so that
// libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace base::fuzz {

inline void check(bool holds, std::string_view invariant, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %.*s\n%.*s\n", static_cast<int>(invariant.size()),
               invariant.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The input split at its first NUL byte: two texts for targets that take two (a pattern
// and what it is matched against, a base and a relative reference).
struct TwoTexts {
  std::string_view first;
  std::string_view second;
  bool has_second;
};

inline TwoTexts split_at_nul(std::string_view input) {
  const std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return {input, {}, false};
  return {input.substr(0, nul), input.substr(nul + 1), true};
}

}  // namespace base::fuzz
