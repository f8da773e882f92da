/*
 * Splits a URL pattern string into tokens whose values are views of the input, in one
 * left-to-right pass that ends with an End token. run() decodes the code point at m_index and
 * chooses a token by it, while names and regular expression groups have scanners of their own.
 * They share m_index, where the current token starts, and m_next_index, the byte after the last
 * decoded code point; add_token moves m_index past a finished token. Malformed input ends the pass
 * under the Strict policy and becomes an InvalidChar token otherwise.
 */
#include "base/url_pattern/tokenizer.h"

#include <unicode/uchar.h>

#include <string>

#include "base/utf8.h"

namespace base::url_pattern {

namespace {

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes
};

// One code point of valid UTF-8; a byte that starts no well-formed sequence reads as
// U+FFFD, one byte long, which no name accepts and which is not ASCII.
CodePoint decode_utf8(std::string_view input, std::size_t index) {
  const utf8::Step step = utf8::decode(input, index);
  // The length of 1 lets a scan step past the malformed byte and try again at the next one.
  if (!step.well_formed) return {utf8::kReplacementCharacter, 1};
  return {step.code_point, step.length};
}

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t c, bool first) {
  // ASCII is decided here without asking ICU. Digits are refused only in first place, so "a1" is a
  // name and "1a" is not.
  if (c < 0x80) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter || c == '$' || c == '_') return true;
    return !first && c >= '0' && c <= '9';
  }
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  // U+200C and U+200D, the zero-width non-joiner and joiner, may continue a name but not begin it.
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : m_input(input), m_policy(policy) {}

  // Good for one call: it moves the tokens out and leaves m_index at the end of the input.
  Result<std::vector<Token>, PatternError> run();

 private:
  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  void seek_and_get_next_code_point(std::size_t index) {
    // Leaves m_index alone, so a scanner can look ahead while the start of its token stays known.
    const CodePoint c = decode_utf8(m_input, index);
    m_code_point = c.value;
    m_next_index = index + c.length;
  }
  void get_next_code_point() { seek_and_get_next_code_point(m_next_index); }

  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    // Must come before m_index moves: the token's index is where the whole token starts, including
    // a "\", ":" or "(" that its value leaves out.
    m_tokens.push_back({type, m_index, m_input.substr(value_position, value_length)});
    m_index = next_position;
  }
  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, m_next_index, m_index);
  }

  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
  bool process_tokenizing_error(std::size_t next_position, std::size_t value_position,
                                std::string_view why) {
    // False tells the caller to give up with m_error; true means that an InvalidChar token was
    // added and scanning goes on at next_position.
    if (m_policy == TokenizePolicy::Strict) {
      m_error = PatternError{std::string(why) + " at offset " + std::to_string(value_position)};
      return false;
    }
    add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  bool tokenize_name();
  bool tokenize_regexp();

  std::string_view m_input;
  TokenizePolicy m_policy;
  std::vector<Token> m_tokens;
  std::size_t m_index = 0;
  std::size_t m_next_index = 0;
  char32_t m_code_point = 0;
  PatternError m_error;
};

Result<std::vector<Token>, PatternError> Tokenizer::run() {
  while (m_index < m_input.size()) {
    seek_and_get_next_code_point(m_index);
    switch (m_code_point) {
      case '*': add_token_with_default_position_and_length(TokenType::Asterisk); continue;
      case '+':
      case '?': add_token_with_default_position_and_length(TokenType::OtherModifier); continue;
      case '\\': {
        if (m_next_index >= m_input.size()) {
          if (!process_tokenizing_error(m_next_index, m_index, "trailing backslash"))
            return Unexpected{m_error};
          continue;
        }
        // For "\*" at offset 0 the token has index 0 and value "*", and scanning resumes at 2, so
        // the escaped character never reaches the switch.
        const std::size_t escaped_index = m_next_index;
        get_next_code_point();
        add_token_with_default_length(TokenType::EscapedChar, m_next_index, escaped_index);
        continue;
      }
      case '{': add_token_with_default_position_and_length(TokenType::Open); continue;
      case '}': add_token_with_default_position_and_length(TokenType::Close); continue;
      case ':':
        if (!tokenize_name()) return Unexpected{m_error};
        continue;
      case '(':
        if (!tokenize_regexp()) return Unexpected{m_error};
        continue;
      default: add_token_with_default_position_and_length(TokenType::Char);
    }
  }
  // Empty input yields this token alone, with an empty value.
  add_token_with_default_length(TokenType::End, m_index, m_index);
  return std::move(m_tokens);
}

bool Tokenizer::tokenize_name() {
  // 1. Let name position be tokenizer's next index.
  std::size_t name_position = m_next_index;
  const std::size_t name_start = name_position;
  while (name_position < m_input.size()) {
    seek_and_get_next_code_point(name_position);
    // In ":id/" the "/" at offset 3 is refused, so name_position stays 3 and the value is "id".
    // Decoding "/" has already moved m_next_index to 4, which is why the token ends at
    // name_position instead.
    if (!is_valid_name_code_point(m_code_point, name_position == name_start)) break;
    name_position = m_next_index;
  }
  // With ":8080" no name is found; when lenient, ":" alone becomes InvalidChar and the digits are
  // read again as Char tokens.
  if (name_position <= name_start)
    return process_tokenizing_error(name_start, m_index, "missing group name");
  add_token(TokenType::Name, name_position, name_start, name_position - name_start);
  return true;
}

bool Tokenizer::tokenize_regexp() {
  // Counts open parentheses, starting with the one that run() has already read.
  std::size_t depth = 1;
  std::size_t regexp_position = m_next_index;
  const std::size_t regexp_start = regexp_position;
  bool error = false;
  std::string_view why;
  while (regexp_position < m_input.size()) {
    seek_and_get_next_code_point(regexp_position);
    if (m_code_point >= 0x80) {
      why = "non-ASCII character in regular expression";
      error = true;
      break;
    }
    if (regexp_position == regexp_start && m_code_point == '?') {
      why = "regular expression group starts with \"?\"";
      error = true;
      break;
    }
    if (m_code_point == '\\') {
      if (regexp_position == m_input.size() - 1) {
        why = "trailing backslash in regular expression";
        error = true;
        break;
      }
      // The escaped character is consumed together with its backslash, so "\(" and "\)" leave
      // depth unchanged.
      get_next_code_point();
      if (m_code_point >= 0x80) {
        why = "non-ASCII character in regular expression";
        error = true;
        break;
      }
      regexp_position = m_next_index;
      continue;
    }
    if (m_code_point == ')') {
      --depth;
      if (depth == 0) {
        regexp_position = m_next_index;
        break;
      }
    } else if (m_code_point == '(') {
      ++depth;
      if (regexp_position == m_input.size() - 1) {
        why = "unbalanced regular expression group";
        error = true;
        break;
      }
      const std::size_t temporary_position = m_next_index;
      seek_and_get_next_code_point(temporary_position);
      if (m_code_point != '?') {
        why = "capturing group inside a regular expression";
        error = true;
        break;
      }
      // The look at the character after "(" moved m_next_index past the "?"; putting it back makes
      // the next round start at the "?".
      m_next_index = temporary_position;
    }
    regexp_position = m_next_index;
  }
  // Resuming at regexp_start means that, when lenient, just the "(" becomes InvalidChar and the
  // text after it is tokenized afresh.
  if (error) return process_tokenizing_error(regexp_start, m_index, why);
  if (depth != 0)
    return process_tokenizing_error(regexp_start, m_index, "unbalanced regular expression group");
  // The 1 is the closing parenthesis. For "(a(?:b)c)" the start is 1 and the position after the
  // last ")" is 9, giving 7 bytes, "a(?:b)c".
  const std::size_t regexp_length = regexp_position - regexp_start - 1;
  if (regexp_length == 0)
    return process_tokenizing_error(regexp_start, m_index, "empty regular expression group");
  add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
  return true;
}

}  // namespace

Result<std::vector<Token>, PatternError> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace base::url_pattern
