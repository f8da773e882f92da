// Glob patterns on untrusted text ("pattern NUL text"): every pattern that compiles must
// answer as a plain dynamic-programming matcher over the same code points does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/glob.h"
#include "tests/base/fuzz/fuzz_check.h"

namespace {

// Code points as the glob reads them: well-formed UTF-8 sequences, and every other byte a
// character of its own that equals only itself (mapped above the Unicode range).
std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    char32_t value = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
    for (std::size_t i = 1; length != 0 && i < length; ++i) {
      const auto next = at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
      // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
      unsigned char low = 0x80, high = 0xBF;
      if (i == 1 && lead == 0xE0) low = 0xA0;
      if (i == 1 && lead == 0xED) high = 0x9F;
      if (i == 1 && lead == 0xF0) low = 0x90;
      if (i == 1 && lead == 0xF4) high = 0x8F;
      if (next < low || next > high)
        length = 0;
      else
        value = (value << 6) | (next & 0x3F);
    }
    if (length == 0) {
      out.push_back(0x110000 + lead);
      ++at;
    } else {
      out.push_back(value);
      at += length;
    }
  }
  return out;
}

struct Item {
  enum class Kind { Char, AnyOne, AnyRun, Set } kind;
  char32_t c = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

// The pattern read from its code points; only called for patterns that compiled.
std::vector<Item> items(const std::vector<char32_t>& p) {
  std::vector<Item> out;
  for (std::size_t i = 0; i < p.size();) {
    if (p[i] == '*') {
      out.push_back({Item::Kind::AnyRun});
      ++i;
      continue;
    }
    if (p[i] == '?') {
      out.push_back({Item::Kind::AnyOne});
      ++i;
      continue;
    }
    if (p[i] == '\\') {
      out.push_back({Item::Kind::Char, p[i + 1]});
      i += 2;
      continue;
    }
    if (p[i] != '[') {
      out.push_back({Item::Kind::Char, p[i]});
      ++i;
      continue;
    }
    Item set{Item::Kind::Set};
    ++i;
    if (i < p.size() && p[i] == '!') {
      set.negated = true;
      ++i;
    }
    bool first = true;
    while (!(p[i] == ']' && !first)) {
      first = false;
      if (p[i] == '\\') ++i;
      char32_t low = p[i++];
      char32_t high = low;
      if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
        ++i;
        if (p[i] == '\\') ++i;
        high = p[i++];
      }
      set.ranges.emplace_back(low, high);
    }
    ++i;
    out.push_back(std::move(set));
  }
  return out;
}

bool item_takes(const Item& item, char32_t c) {
  switch (item.kind) {
    case Item::Kind::Char: return item.c == c;
    case Item::Kind::AnyOne: return true;
    case Item::Kind::AnyRun: return true;
    case Item::Kind::Set: {
      bool in = false;
      for (auto [low, high] : item.ranges) in = in || (low <= c && c <= high);
      return in != item.negated;
    }
  }
  return false;
}

// match[i][j]: items from i on match characters from j on.
bool reference_matches(const std::vector<Item>& pattern, const std::vector<char32_t>& text) {
  const std::size_t n = pattern.size(), m = text.size();
  std::vector<std::vector<bool>> match(n + 1, std::vector<bool>(m + 1, false));
  match[n][m] = true;
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m + 1; j-- > 0;) {
      const Item& item = pattern[i];
      if (item.kind == Item::Kind::AnyRun)
        match[i][j] = match[i + 1][j] || (j < m && match[i][j + 1]);
      else
        match[i][j] = j < m && item_takes(item, text[j]) && match[i + 1][j + 1];
    }
  }
  return match[0][0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto texts =
      base::fuzz::split_at_nul(std::string_view(reinterpret_cast<const char*>(data), size));
  auto glob = base::Glob::compile(texts.first);
  if (!glob.has_value()) return 0;
  const bool expected = reference_matches(items(characters(texts.first)), characters(texts.second));
  base::fuzz::check(glob->matches(texts.second) == expected, "glob agrees with the reference",
                    std::string(texts.first) + "\n" + std::string(texts.second));
  return 0;
}
