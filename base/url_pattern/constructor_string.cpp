/*
 * Splits a whole URL pattern string into protocol, username, password, hostname, port, pathname,
 * search and hash strings, each still in pattern syntax. The string is tokenized first, then a
 * state machine walks the tokens, looking for the delimiter that ends the component it is in.
 * Where the meaning of earlier text only becomes clear later, it goes back to the component's
 * start and reads the same tokens again in another state. Each state change cuts the finished
 * component out of the input and may set skipped components to defaults. The protocol is compiled
 * on the way, because whether it can match a special scheme affects how the rest is read.
 */
#include "base/url_pattern/constructor_string.h"

#include <cstddef>
#include <vector>

#include "base/url_pattern/canonicalize.h"
#include "base/url_pattern/component.h"
#include "base/url_pattern/tokenizer.h"

namespace base::url_pattern {

namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser-state
enum class State {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done
};

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : m_input(input), m_tokens(std::move(tokens)) {}

  Result<Init, PatternError> run();

 private:
  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  const Token& safe_token(std::size_t index) const {
    // Lookahead may run past the list, as when ":" is the last character, so the index is clamped
    // instead of checked by callers. The token list must not be empty.
    if (index < m_tokens.size()) return m_tokens[index];
    return m_tokens.back();  // the "end" token
  }
  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    // The type check keeps pattern syntax from acting as a URL delimiter. InvalidChar counts
    // because lenient tokenizing, in the standard, gives that type to a ":" that starts no name.
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }
  bool is_char(std::string_view value) const {
    return is_non_special_pattern_char(m_token_index, value);
  }
  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_search_prefix() const {
    if (is_char("?")) return true;
    if (m_tokens[m_token_index].value != "?") return false;
    // An unescaped "?" is also the optional modifier. After a name, regexp, group or "*" it
    // belongs to that item, so "/:id?" has no search, while "/foo?x" does.
    if (m_token_index == 0) return true;
    const Token& previous = safe_token(m_token_index - 1);
    return !(previous.type == TokenType::Name || previous.type == TokenType::Regexp ||
             previous.type == TokenType::Close || previous.type == TokenType::Asterisk);
  }
  // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(m_token_index + 1, "/") &&
           is_non_special_pattern_char(m_token_index + 2, "/");
  }
  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    // With an increment of 0, the addition that follows in run() leaves the index here, so the
    // start token itself is examined in the new state.
    m_token_index = m_component_start;
    m_token_increment = 0;
  }
  // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
  void rewind_and_set_state(State state) {
    rewind();
    m_state = state;
  }
  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  std::string make_component_string() const {
    const Token& token = m_tokens[m_token_index];
    const std::size_t start = safe_token(m_component_start).index;
    return std::string(m_input.substr(start, token.index - start));
  }
  std::optional<std::string>& slot(State state) {
    switch (state) {
      case State::Protocol: return m_result.protocol;
      case State::Username: return m_result.username;
      case State::Password: return m_result.password;
      case State::Hostname: return m_result.hostname;
      case State::Port: return m_result.port;
      case State::Pathname: return m_result.pathname;
      case State::Search: return m_result.search;
      case State::Hash: return m_result.hash;
      default: return m_unused;
    }
  }
  void change_state(State new_state, std::size_t skip);
  bool compute_protocol_matches_special_scheme();

  std::string_view m_input;
  std::vector<Token> m_tokens;
  Init m_result;
  std::optional<std::string> m_unused;
  // Token indices, not byte offsets; make_component_string() turns them into offsets through
  // Token::index.
  std::size_t m_component_start = 0;
  std::size_t m_token_index = 0;
  std::size_t m_token_increment = 1;
  std::size_t m_group_depth = 0;
  std::size_t m_hostname_ipv6_bracket_depth = 0;
  bool m_protocol_matches_special_scheme = false;
  State m_state = State::Init;
  PatternError m_error;
};

// https://urlpattern.spec.whatwg.org/#change-state
void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
  auto is_one_of = [](State state, std::initializer_list<State> states) {
    for (State s : states)
      if (s == state) return true;
    return false;
  };
  // 1. If parser's state is not "init", not "authority", and not "done", then set
  //    parser's result[parser's state] to the result of running make a component string.
  if (!is_one_of(m_state, {State::Init, State::Authority, State::Done}))
    slot(m_state) = make_component_string();
  // 2. If parser's state is not "init" and new state is not "done", then:
  if (m_state != State::Init && new_state != State::Done) {
    // Components passed over on the way to a later one become empty instead of absent: "data:foo"
    // goes from Protocol to Pathname and gets hostname "".
    if (is_one_of(m_state, {State::Protocol, State::Authority, State::Username, State::Password}) &&
        is_one_of(new_state, {State::Port, State::Pathname, State::Search, State::Hash}) &&
        !m_result.hostname)
      m_result.hostname = "";
    if (is_one_of(m_state, {State::Protocol, State::Authority, State::Username, State::Password,
                            State::Hostname, State::Port}) &&
        is_one_of(new_state, {State::Search, State::Hash}) && !m_result.pathname)
      m_result.pathname = m_protocol_matches_special_scheme ? "/" : "";
    if (is_one_of(m_state, {State::Protocol, State::Authority, State::Username, State::Password,
                            State::Hostname, State::Port, State::Pathname}) &&
        new_state == State::Hash && !m_result.search)
      m_result.search = "";
  }
  // Must come after the steps above, which read the old state and start. Skipping before setting
  // the start keeps delimiters such as "://" (skip 3) out of the next component.
  m_state = new_state;
  m_token_index += skip;
  m_component_start = m_token_index;
  m_token_increment = 0;
}

// https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
bool ConstructorStringParser::compute_protocol_matches_special_scheme() {
  // Must run while the current token is the ":" that ends the protocol. The text is compiled
  // because it may be a pattern: "http{s}?" matches "http" and so counts as special.
  const std::string protocol_string = make_component_string();
  auto protocol = Component::compile(protocol_string, canonicalize_protocol, kDefaultOptions);
  if (!protocol.has_value()) {
    m_error = protocol.error();
    return false;
  }
  m_protocol_matches_special_scheme = protocol_component_matches_special_scheme(protocol.value());
  return true;
}

Result<Init, PatternError> ConstructorStringParser::run() {
  while (m_token_index < m_tokens.size()) {
    m_token_increment = 1;
    if (m_tokens[m_token_index].type == TokenType::End) {
      if (m_state == State::Init) {
        // No protocol delimiter was found, so the string is relative. "/foo?x" restarts at token 0
        // as a pathname, and the "?" then splits it.
        rewind();
        if (is_char("#"))
          change_state(State::Hash, 1);
        else if (is_search_prefix())
          change_state(State::Search, 1);
        else
          change_state(State::Pathname, 0);
        m_token_index += m_token_increment;
        continue;
      }
      // The input ended without "@", "/", "?" or "#", so everything since the authority began is a
      // hostname, perhaps with a port. The second pass reaches the end token in a later state and
      // finishes.
      if (m_state == State::Authority) {
        rewind_and_set_state(State::Hostname);
        m_token_index += m_token_increment;
        continue;
      }
      change_state(State::Done, 0);
      break;
    }
    // Delimiters inside braces are skipped, so the "?" in "/a{?x}b" starts no search.
    if (m_tokens[m_token_index].type == TokenType::Open) {
      ++m_group_depth;
      m_token_index += m_token_increment;
      continue;
    }
    if (m_group_depth > 0) {
      if (m_tokens[m_token_index].type == TokenType::Close) {
        --m_group_depth;
      } else {
        m_token_index += m_token_increment;
        continue;
      }
    }
    switch (m_state) {
      case State::Init:
        if (is_char(":")) rewind_and_set_state(State::Protocol);
        break;
      case State::Protocol:
        if (is_char(":")) {
          // The flag must be known before the next state is chosen: "https:a.com" still has an
          // authority, while "data:foo" goes straight to the pathname.
          if (!compute_protocol_matches_special_scheme()) return Unexpected{m_error};
          State next_state = State::Pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::Authority;
            skip = 3;
          } else if (m_protocol_matches_special_scheme) {
            next_state = State::Authority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::Authority:
        // A ":" here could precede a password or a port, so it is ignored until "@" or the
        // authority's end settles which.
        if (is_char("@"))
          rewind_and_set_state(State::Username);
        else if (is_char("/") || is_search_prefix() || is_char("#"))
          rewind_and_set_state(State::Hostname);
        break;
      case State::Username:
        if (is_char(":"))
          change_state(State::Password, 1);
        else if (is_char("@"))
          change_state(State::Hostname, 1);
        break;
      case State::Password:
        if (is_char("@")) change_state(State::Hostname, 1);
        break;
      case State::Hostname:
        // Colons within brackets belong to the address: in "[::1]:80" the depth is 1 until "]", so
        // only the last ":" starts the port.
        if (is_char("["))
          ++m_hostname_ipv6_bracket_depth;
        else if (is_char("]") && m_hostname_ipv6_bracket_depth > 0)
          --m_hostname_ipv6_bracket_depth;
        else if (is_char(":") && m_hostname_ipv6_bracket_depth == 0)
          change_state(State::Port, 1);
        else if (is_char("/"))
          change_state(State::Pathname, 0);
        else if (is_search_prefix())
          change_state(State::Search, 1);
        else if (is_char("#"))
          change_state(State::Hash, 1);
        break;
      case State::Port:
        // Skip 0 keeps the "/" as part of the pathname, whereas "?" and "#" are dropped with skip
        // 1.
        if (is_char("/"))
          change_state(State::Pathname, 0);
        else if (is_search_prefix())
          change_state(State::Search, 1);
        else if (is_char("#"))
          change_state(State::Hash, 1);
        break;
      case State::Pathname:
        if (is_search_prefix())
          change_state(State::Search, 1);
        else if (is_char("#"))
          change_state(State::Hash, 1);
        break;
      case State::Search:
        if (is_char("#")) change_state(State::Hash, 1);
        break;
      case State::Hash:
      case State::Done: break;
    }
    m_token_index += m_token_increment;
  }
  // 3. If parser's result contains "hostname" and not "port", set it to "".
  if (m_result.hostname && !m_result.port) m_result.port = "";
  // Moves the result out, so a parser object serves for one run.
  return std::move(m_result);
}

}  // namespace

Result<Init, PatternError> parse_constructor_string(std::string_view input) {
  return ConstructorStringParser(input, QUORVANE_TRY(tokenize(input, TokenizePolicy::Lenient))).run();
}

}  // namespace base::url_pattern
