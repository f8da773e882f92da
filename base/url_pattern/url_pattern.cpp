#include "base/url_pattern/url_pattern.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <tuple>

#include "base/url/scheme.h"
#include "base/url_pattern/canonicalize.h"
#include "base/url_pattern/tokenizer.h"

namespace base::url_pattern {

namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser-state
enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname,
                   Search, Hash, Done };

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : m_input(input), m_tokens(std::move(tokens)) {}

  Result<Init, PatternError> run();

 private:
  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  const Token& safe_token(std::size_t index) const {
    if (index < m_tokens.size()) return m_tokens[index];
    return m_tokens.back();  // the "end" token
  }
  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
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
  m_state = new_state;
  m_token_index += skip;
  m_component_start = m_token_index;
  m_token_increment = 0;
}

// https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
bool ConstructorStringParser::compute_protocol_matches_special_scheme() {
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
      if (m_state == State::Authority) {
        rewind_and_set_state(State::Hostname);
        m_token_index += m_token_increment;
        continue;
      }
      change_state(State::Done, 0);
      break;
    }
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
      case State::Done:
        break;
    }
    m_token_index += m_token_increment;
  }
  // 3. If parser's result contains "hostname" and not "port", set it to "".
  if (m_result.hostname && !m_result.port) m_result.port = "";
  return std::move(m_result);
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

std::string strip_prefix(const std::string& value, char prefix) {
  if (!value.empty() && value.front() == prefix) return value.substr(1);
  return value;
}
std::string strip_suffix(const std::string& value, char suffix) {
  if (!value.empty() && value.back() == suffix) return value.substr(0, value.size() - 1);
  return value;
}

Result<Component, PatternError> compile_named(std::string_view what, std::string_view input,
                                              const EncodingCallback& encode,
                                              const CompileOptions& options) {
  auto component = Component::compile(input, encode, options);
  if (!component.has_value())
    return Unexpected{PatternError{std::string(what) + ": " + component.error().message}};
  return component;
}


}  // namespace

Result<Init, PatternError> parse_constructor_string(std::string_view input) {
  return ConstructorStringParser(input, QUORVANE_TRY(tokenize(input, TokenizePolicy::Lenient))).run();
}

bool protocol_component_matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
    if (protocol.test(scheme)) return true;
  return false;
}

Result<UrlPattern, PatternError> UrlPattern::parse(std::string_view input, Options options) {
  const Init init = QUORVANE_TRY(parse_constructor_string(input));
  // NOTE: the standard would resolve a pattern without a protocol against a base URL; no
  // base URL is taken here, so it is the TypeError the standard gives without one.
  if (!init.protocol)
    return Unexpected{PatternError{"pattern \"" + std::string(input) + "\" gives no protocol"}};
  return create(init, options);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create from step 3, with
// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit for type "pattern".
Result<UrlPattern, PatternError> UrlPattern::create(const Init& init, Options options) {
  Init processed;
  if (init.protocol) processed.protocol = strip_suffix(*init.protocol, ':');
  processed.username = init.username;
  processed.password = init.password;
  processed.hostname = init.hostname;
  processed.port = init.port;
  processed.pathname = init.pathname;
  if (init.search) processed.search = strip_prefix(*init.search, '?');
  if (init.hash) processed.hash = strip_prefix(*init.hash, '#');
  // 4. For each componentName of the components: if processedInit[componentName] does not
  //    exist, set it to "*".
  for (std::optional<std::string>* component :
       {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
        &processed.port, &processed.pathname, &processed.search, &processed.hash})
    if (!*component) *component = "*";
  // 5. If processedInit["protocol"] is a special scheme and processedInit["port"] is its
  //    default port, set processedInit["port"] to the empty string.
  if (base::url::is_special_scheme(*processed.protocol)) {
    const auto port = base::url::default_port(*processed.protocol);
    if (port && *processed.port == std::to_string(*port)) processed.port = "";
  }

  auto protocol = QUORVANE_TRY(compile_named("protocol", *processed.protocol, canonicalize_protocol, kDefaultOptions));
  auto username = QUORVANE_TRY(compile_named("username", *processed.username, canonicalize_username, kDefaultOptions));
  auto password = QUORVANE_TRY(compile_named("password", *processed.password, canonicalize_password, kDefaultOptions));
  const bool special = protocol_component_matches_special_scheme(protocol);
  EncodingCallback hostname_encoding;
  if (hostname_pattern_is_ipv6_address(*processed.hostname)) {
    hostname_encoding = canonicalize_ipv6_hostname;
  } else {
    const HostKind kind = special ? HostKind::Domain : HostKind::Opaque;
    hostname_encoding = [kind](std::string_view value) { return canonicalize_hostname(value, kind); };
  }
  auto hostname = QUORVANE_TRY(compile_named("hostname", *processed.hostname, hostname_encoding, kHostnameOptions));
  auto port = QUORVANE_TRY(compile_named("port", *processed.port, canonicalize_port, kDefaultOptions));
  CompileOptions compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  CompileOptions path_options = special ? kPathnameOptions : kDefaultOptions;
  path_options.ignore_case = options.ignore_case;
  auto pathname = QUORVANE_TRY(compile_named(
      "pathname", *processed.pathname,
      special ? EncodingCallback(canonicalize_pathname) : EncodingCallback(canonicalize_opaque_pathname),
      path_options));
  auto search = QUORVANE_TRY(compile_named("search", *processed.search, canonicalize_search, compile_options));
  auto hash = QUORVANE_TRY(compile_named("hash", *processed.hash, canonicalize_hash, compile_options));
  return UrlPattern(std::move(protocol), std::move(username), std::move(password),
                    std::move(hostname), std::move(port), std::move(pathname), std::move(search),
                    std::move(hash));
}

UrlComponents::UrlComponents(const base::url::Url& url)
    : protocol(url.scheme()),
      username(url.username()),
      password(url.password()),
      hostname(url.hostname()),
      pathname(url.pathname()),
      search(url.query().value_or(std::string_view())),
      hash(url.fragment().value_or(std::string_view())) {
  if (url.port()) {
    auto [end, ec] = std::to_chars(m_port_text, m_port_text + sizeof m_port_text, *url.port());
    port = std::string_view(m_port_text, static_cast<std::size_t>(end - m_port_text));
  }
}

UrlPattern::UrlPattern(Component protocol, Component username, Component password,
                       Component hostname, Component port, Component pathname, Component search,
                       Component hash)
    : m_protocol(std::move(protocol)), m_username(std::move(username)),
      m_password(std::move(password)), m_hostname(std::move(hostname)), m_port(std::move(port)),
      m_pathname(std::move(pathname)), m_search(std::move(search)), m_hash(std::move(hash)) {
  if (auto text = m_port.exact_text()) {
    std::uint32_t number = 0;
    for (char c : *text) number = number * 10 + static_cast<std::uint32_t>(c - '0');
    // Canonical: digits without leading zeros, at most 65535; empty is no port.
    m_exact_port = text->empty() ? kNoPort : number;
  }
  compile_direct();
}

void UrlPattern::compile_direct() {
  if (m_port.shape() != Component::Shape::Everything && !m_exact_port) return;
  const std::pair<Field, const Component*> fields[] = {
      {Field::Hostname, &m_hostname}, {Field::Protocol, &m_protocol}, {Field::Pathname, &m_pathname},
      {Field::Username, &m_username}, {Field::Password, &m_password}, {Field::Search, &m_search},
      {Field::Hash, &m_hash},
  };
  // A URL of a special scheme always has a path that starts with "/", so once the protocol
  // is such a scheme exactly, a pathname of "/*" lets every URL through.
  const auto protocol = m_protocol.exact_text();
  const bool special = protocol && base::url::is_special_scheme(*protocol);
  for (const auto& [field, component] : fields) {
    if (component->shape() == Component::Shape::Everything) continue;
    DirectStep step{field, false};
    std::string_view prefix, suffix;
    if (auto text = component->exact_text()) {
      step.exact = true;
      prefix = *text;
    } else if (auto affixes = component->affixes()) {
      std::tie(prefix, suffix) = *affixes;
      if (field == Field::Pathname && special && prefix == "/" && suffix.empty()) continue;
    } else {
      return;
    }
    if (prefix.size() > 0xFFFF || suffix.size() > 0xFFFF) return;
    step.prefix_size = static_cast<std::uint16_t>(prefix.size());
    step.suffix_size = static_cast<std::uint16_t>(suffix.size());
    step.at = static_cast<std::uint32_t>(m_direct_text.size());
    m_direct_text.append(prefix).append(suffix);
    m_steps[m_step_count++] = step;
  }
  m_direct = true;
}

bool UrlPattern::test_direct(const base::url::Url& url) const {
  if (m_exact_port && port_number(url.port()) != *m_exact_port) return false;
  const char* text = m_direct_text.data();
  for (std::uint8_t i = 0; i < m_step_count; ++i) {
    const DirectStep& step = m_steps[i];
    std::string_view input;
    switch (step.field) {
      case Field::Protocol: input = url.scheme(); break;
      case Field::Username: input = url.username(); break;
      case Field::Password: input = url.password(); break;
      case Field::Hostname: input = url.hostname(); break;
      case Field::Pathname: input = url.pathname(); break;
      case Field::Search: input = url.query().value_or(std::string_view()); break;
      case Field::Hash: input = url.fragment().value_or(std::string_view()); break;
    }
    const std::string_view prefix(text + step.at, step.prefix_size);
    if (step.exact) {
      if (!bytes_equal(input, prefix)) return false;
      continue;
    }
    const std::string_view suffix(text + step.at + step.prefix_size, step.suffix_size);
    if (input.size() < prefix.size() + suffix.size() ||
        !bytes_equal(std::string_view(input.data(), prefix.size()), prefix) ||
        !bytes_equal(std::string_view(input.data() + input.size() - suffix.size(), suffix.size()),
                     suffix))
      return false;
  }
  return true;
}

bool UrlPattern::test(const base::url::Url& url, MatchEngine engine) const {
  if (engine == MatchEngine::Auto && m_direct) return test_direct(url);
  return test(UrlComponents(url), engine);
}

bool UrlPattern::test(const UrlComponents& url, MatchEngine engine) const {
  // The components that tell URLs apart come first, so a refusal is usually decided by
  // the host or the scheme.
  return m_hostname.test_canonical(url.hostname, engine) &&
         m_protocol.test_canonical(url.protocol, engine) &&
         m_port.test_canonical(url.port, engine) &&
         m_pathname.test_canonical(url.pathname, engine) &&
         m_username.test_canonical(url.username, engine) &&
         m_password.test_canonical(url.password, engine) &&
         m_search.test_canonical(url.search, engine) && m_hash.test_canonical(url.hash, engine);
}

std::optional<MatchResult> UrlPattern::exec(const base::url::Url& url) const {
  const UrlComponents components(url);
  MatchResult result;
  struct Step {
    const Component& component;
    std::string_view input;
    ComponentResult& out;
  };
  const Step steps[] = {
      {m_protocol, components.protocol, result.protocol},
      {m_username, components.username, result.username},
      {m_password, components.password, result.password},
      {m_hostname, components.hostname, result.hostname},
      {m_port, components.port, result.port},
      {m_pathname, components.pathname, result.pathname},
      {m_search, components.search, result.search},
      {m_hash, components.hash, result.hash},
  };
  for (const Step& step : steps) {
    auto groups = step.component.exec(step.input);
    if (!groups) return std::nullopt;
    step.out.input = std::string(step.input);
    step.out.groups = std::move(*groups);
  }
  return result;
}

}  // namespace base::url_pattern
