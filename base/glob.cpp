#include "base/glob.h"

#include <optional>

#include "base/utf8.h"

namespace base {

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Bytes that are not part of a valid UTF-8 sequence map above the Unicode range, so that each
// compares equal only to the same byte.
constexpr char32_t kInvalidByteBase = 0x110000;

// Glob reads a byte that starts no well-formed sequence as a character of its own.
Decoded decode_one(std::string_view text, std::size_t at) {
  const utf8::Step step = utf8::decode(text, at);
  if (!step.well_formed) return {kInvalidByteBase + static_cast<unsigned char>(text[at]), 1};
  return {step.code_point, step.length};
}

base::Unexpected<GlobError> fail(GlobError::Kind kind, std::size_t position, std::string what) {
  return base::Unexpected{GlobError{kind, position, what + " at offset " + std::to_string(position)}};
}

}  // namespace

Result<Glob::Token, GlobError> Glob::compile_set(std::string_view pattern, std::size_t& at) {
  std::size_t open = at++;
  Token token{Token::Kind::Set};
  if (at < pattern.size() && pattern[at] == '!') {
    token.kind = Token::Kind::NegatedSet;
    ++at;
  }
  token.ranges_begin = static_cast<std::uint32_t>(m_ranges.size());
  bool first = true;
  bool closed = false;
  // Reads one member character of the set (with its escape), or nothing at the end.
  auto read_member = [&]() -> std::optional<char32_t> {
    if (at < pattern.size() && pattern[at] == '\\') {
      if (at + 1 == pattern.size()) return std::nullopt;
      ++at;
    }
    if (at >= pattern.size()) return std::nullopt;
    Decoded d = decode_one(pattern, at);
    at += d.length;
    return d.code_point;
  };
  while (at < pattern.size()) {
    if (pattern[at] == ']' && !first) {
      closed = true;
      ++at;
      break;
    }
    first = false;
    std::size_t member_at = at;
    bool escaped = pattern[at] == '\\';
    std::optional<char32_t> low = read_member();
    if (!low) {
      if (escaped)
        return fail(GlobError::Kind::TrailingEscape, member_at, "escape character at the end");
      break;
    }
    char32_t high = *low;
    // "-" makes a range unless it is the set's last character ("[a-]").
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      ++at;
      bool high_escaped = pattern[at] == '\\';
      std::size_t high_at = at;
      std::optional<char32_t> upper = read_member();
      if (!upper) {
        if (high_escaped)
          return fail(GlobError::Kind::TrailingEscape, high_at, "escape character at the end");
        break;
      }
      if (*upper < *low)
        return fail(GlobError::Kind::ReversedRange, member_at,
                    "range from a higher to a lower character");
      high = *upper;
    }
    m_ranges.push_back({*low, high});
  }
  if (!closed) return fail(GlobError::Kind::UnclosedSet, open, "\"[\" without a closing \"]\"");
  token.ranges_end = static_cast<std::uint32_t>(m_ranges.size());
  return token;
}

Result<Glob, GlobError> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.m_pattern = std::string(pattern);
  std::size_t at = 0;
  while (at < pattern.size()) {
    char c = pattern[at];
    if (c == '*') {
      // "**" means the same as "*"; one token keeps matching simple.
      if (glob.m_tokens.empty() || glob.m_tokens.back().kind != Token::Kind::AnyRun)
        glob.m_tokens.push_back({Token::Kind::AnyRun});
      ++at;
    } else if (c == '?') {
      glob.m_tokens.push_back({Token::Kind::AnyOne});
      ++at;
    } else if (c == '\\') {
      if (at + 1 == pattern.size())
        return fail(GlobError::Kind::TrailingEscape, at, "escape character at the end");
      Decoded d = decode_one(pattern, at + 1);
      glob.m_tokens.push_back({Token::Kind::Literal, d.code_point});
      at += 1 + d.length;
    } else if (c == '[') {
      auto token = glob.compile_set(pattern, at);
      if (!token.has_value()) return base::Unexpected{std::move(token).error()};
      glob.m_tokens.push_back(token.value());
    } else {
      Decoded d = decode_one(pattern, at);
      glob.m_tokens.push_back({Token::Kind::Literal, d.code_point});
      at += d.length;
    }
  }
  return glob;
}

bool Glob::token_matches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Token::Kind::Literal: return token.literal == c;
    case Token::Kind::AnyOne: return true;
    case Token::Kind::Set:
    case Token::Kind::NegatedSet: {
      bool in = false;
      for (std::uint32_t i = token.ranges_begin; i < token.ranges_end && !in; ++i)
        in = m_ranges[i].first <= c && c <= m_ranges[i].last;
      return in == (token.kind == Token::Kind::Set);
    }
    case Token::Kind::AnyRun: break;
  }
  return false;
}

bool Glob::matches(std::string_view text) const {
  // Every token but "*" takes exactly one character, so only the latest "*" needs a
  // backtracking point: an earlier "*" can never help once a later one has matched.
  std::size_t token = 0;
  std::size_t at = 0;
  std::optional<std::size_t> star_token;
  std::size_t star_at = 0;
  while (at < text.size()) {
    if (token < m_tokens.size() && m_tokens[token].kind == Token::Kind::AnyRun) {
      star_token = token++;
      star_at = at;
      continue;
    }
    if (token < m_tokens.size()) {
      Decoded d = decode_one(text, at);
      if (token_matches(m_tokens[token], d.code_point)) {
        ++token;
        at += d.length;
        continue;
      }
    }
    if (!star_token) return false;
    // Let the latest "*" take one more character and retry after it.
    star_at += decode_one(text, star_at).length;
    at = star_at;
    token = *star_token + 1;
  }
  while (token < m_tokens.size() && m_tokens[token].kind == Token::Kind::AnyRun) ++token;
  return token == m_tokens.size();
}

}  // namespace base
