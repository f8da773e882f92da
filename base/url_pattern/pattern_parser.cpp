/*
 * Turns a pattern string into a list of parts. The text is tokenized first; run() then walks the
 * tokens once, gathering plain characters in m_pending_fixed_value, while add_part() appends a
 * group with its prefix, suffix and modifier. Pending text is flushed before such a part is
 * stored, so m_parts keeps the order of the pattern. Helpers that can fail return false after
 * setting m_error, which run() hands back.
 */
#include "base/url_pattern/pattern_parser.h"

#include <cstddef>
#include <optional>

#include "base/url_pattern/tokenizer.h"

namespace base::url_pattern {

namespace {

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  // Both options and encode are kept as references, so they must outlive the parser.
  PatternParser(std::vector<Token> tokens, const CompileOptions& options, const EncodingCallback& encode)
      : m_tokens(std::move(tokens)), m_options(options), m_encode(encode) {}

  Result<std::vector<Part>, PatternError> run();

 private:
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  const Token* try_consume(TokenType type) {
    // There is no bounds check: the token list must end with an End token, which run() consumes
    // last, so the index stays valid until the loop is over.
    const Token& next = m_tokens[m_index];
    if (next.type != type) return nullptr;
    ++m_index;
    return &next;
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::OtherModifier)) return token;
    return try_consume(TokenType::Asterisk);
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    // After a name or a regexp the asterisk is left for try_consume_modifier(): ":id*" repeats the
    // name's group, while a bare "**" is a wildcard followed by a modifier.
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::Asterisk);
    return token;
  }
  // https://urlpattern.spec.whatwg.org/#consume-text
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::Char);
      if (token == nullptr) token = try_consume(TokenType::EscapedChar);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }
  // https://urlpattern.spec.whatwg.org/#consume-a-required-token
  bool consume_required(TokenType type, std::string_view why) {
    if (try_consume(type) != nullptr) return true;
    const Token& next = m_tokens[m_index];
    m_error = PatternError{std::string(why) + " at offset " + std::to_string(next.index)};
    return false;
  }

  bool maybe_add_part_from_pending_fixed_value();
  bool add_part(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard,
                std::string suffix, const Token* modifier_token);

  bool fail(std::string message) {
    m_error = PatternError{std::move(message)};
    return false;
  }

  std::vector<Token> m_tokens;
  const CompileOptions& m_options;
  const EncodingCallback& m_encode;
  std::vector<Part> m_parts;
  std::string m_pending_fixed_value;
  std::size_t m_index = 0;
  std::size_t m_next_numeric_name = 0;
  PatternError m_error;
};

Result<std::vector<Part>, PatternError> PatternParser::run() {
  while (m_index < m_tokens.size()) {
    // A character is taken before knowing whether a group follows it, since it may turn out to be
    // that group's prefix.
    const Token* char_token = try_consume(TokenType::Char);
    const Token* name_token = try_consume(TokenType::Name);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
    if (name_token != nullptr || regexp_or_wildcard != nullptr) {
      std::string prefix;
      if (char_token != nullptr) prefix = char_token->value;
      // With the pathname options "/:id" keeps "/" as the prefix, so a modifier covers the slash
      // too; in "a:id" the "a" is no prefix and joins the fixed text.
      if (!prefix.empty() && prefix != m_options.prefix) {
        m_pending_fixed_value += prefix;
        prefix.clear();
      }
      if (!maybe_add_part_from_pending_fixed_value()) return Unexpected{m_error};
      const Token* modifier_token = try_consume_modifier();
      if (!add_part(std::move(prefix), name_token, regexp_or_wildcard, "", modifier_token))
        return Unexpected{m_error};
      continue;
    }
    const Token* fixed_token = char_token;
    if (fixed_token == nullptr) fixed_token = try_consume(TokenType::EscapedChar);
    if (fixed_token != nullptr) {
      m_pending_fixed_value += fixed_token->value;
      continue;
    }
    if (try_consume(TokenType::Open) != nullptr) {
      // Inside braces any text may be a prefix or suffix, whatever m_options.prefix says. Nested
      // braces fail at the Close check, because consume_text() stops at a second "{".
      std::string prefix = consume_text();
      name_token = try_consume(TokenType::Name);
      regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      std::string suffix = consume_text();
      if (!consume_required(TokenType::Close, "unclosed or nested \"{\"")) return Unexpected{m_error};
      const Token* modifier_token = try_consume_modifier();
      if (!add_part(std::move(prefix), name_token, regexp_or_wildcard, std::move(suffix),
                    modifier_token))
        return Unexpected{m_error};
      continue;
    }
    // Reached at the end, or at a token that cannot start anything here, such as a stray "}" or a
    // "+" with nothing before it; those fail because they are not End.
    if (!maybe_add_part_from_pending_fixed_value()) return Unexpected{m_error};
    if (!consume_required(TokenType::End, "unexpected character")) return Unexpected{m_error};
  }
  return std::move(m_parts);
}

// https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
bool PatternParser::maybe_add_part_from_pending_fixed_value() {
  if (m_pending_fixed_value.empty()) return true;
  // Encodes the whole run of text in one call, so the callback sees "foo" and not three separate
  // letters.
  auto encoded = m_encode(m_pending_fixed_value);
  if (!encoded.has_value()) return fail(encoded.error().message);
  m_pending_fixed_value.clear();
  m_parts.push_back(Part{PartType::FixedText, std::move(encoded.value()), PartModifier::None});
  return true;
}

// https://urlpattern.spec.whatwg.org/#add-a-part
bool PatternParser::add_part(std::string prefix, const Token* name_token,
                             const Token* regexp_or_wildcard, std::string suffix,
                             const Token* modifier_token) {
  PartModifier modifier = PartModifier::None;
  if (modifier_token != nullptr) {
    if (modifier_token->value == "?")
      modifier = PartModifier::Optional;
    else if (modifier_token->value == "*")
      modifier = PartModifier::ZeroOrMore;
    else
      modifier = PartModifier::OneOrMore;
  }
  // Braces without a group or modifier add nothing: "a{b}c" leaves "abc" pending and becomes a
  // single fixed part.
  if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == PartModifier::None) {
    m_pending_fixed_value += prefix;
    return true;
  }
  if (!maybe_add_part_from_pending_fixed_value()) return false;
  // Braces around text alone: "{ab}?" becomes an optional fixed part, and "{}?" yields no part.
  // The suffix is empty here because the first consume_text() call took all the text.
  if (name_token == nullptr && regexp_or_wildcard == nullptr) {
    // 2. Assert: suffix is the empty string.
    if (prefix.empty()) return true;
    auto encoded = m_encode(prefix);
    if (!encoded.has_value()) return fail(encoded.error().message);
    m_parts.push_back(Part{PartType::FixedText, std::move(encoded.value()), modifier});
    return true;
  }
  Part part;
  part.modifier = modifier;
  if (regexp_or_wildcard == nullptr) {
    part.type = PartType::SegmentWildcard;
  } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
    part.type = PartType::FullWildcard;
  } else {
    part.type = PartType::Regexp;
    part.value = regexp_or_wildcard->value;
    // NOTE: the standard recognises a regexp that spells the segment or full wildcard's own
    // expression and turns it into that wildcard; the matcher does the same.
    const std::string segment = "[^" + std::string(m_options.delimiter) + "]+?";
    // Both wildcard types leave value empty, so with the pathname options "([^/]+?)" and ":id" end
    // with the same type and value.
    if (part.value == segment) {
      part.type = PartType::SegmentWildcard;
      part.value.clear();
    } else if (part.value == ".*") {
      part.type = PartType::FullWildcard;
      part.value.clear();
    }
  }
  if (name_token != nullptr) {
    part.name = name_token->value;
  } else {
    part.name = std::to_string(m_next_numeric_name++);
  }
  for (const Part& existing : m_parts)
    if (existing.type != PartType::FixedText && existing.name == part.name)
      return fail("duplicate group name \"" + part.name + "\"");
  // Prefix and suffix are encoded separately, and the callback is called for empty ones too, so it
  // has to accept an empty string.
  auto encoded_prefix = m_encode(prefix);
  if (!encoded_prefix.has_value()) return fail(encoded_prefix.error().message);
  auto encoded_suffix = m_encode(suffix);
  if (!encoded_suffix.has_value()) return fail(encoded_suffix.error().message);
  part.prefix = std::move(encoded_prefix.value());
  part.suffix = std::move(encoded_suffix.value());
  m_parts.push_back(std::move(part));
  return true;
}

}  // namespace

Result<std::vector<Part>, PatternError> parse_pattern_string(std::string_view input,
                                                             const CompileOptions& options,
                                                             const EncodingCallback& encode) {
  return PatternParser(QUORVANE_TRY(tokenize(input, TokenizePolicy::Strict)), options, encode).run();
}

std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    // The listed characters have a meaning in pattern syntax and get a backslash first; the
    // character itself is then appended in either case, so "a*b" becomes "a\*b" and "a.b" stays as
    // it is.
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\': result += '\\'; break;
      default: break;
    }
    result += c;
  }
  return result;
}

}  // namespace base::url_pattern
