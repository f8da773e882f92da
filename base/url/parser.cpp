// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser), without url
// and state override, and the URL serializer that turns its URL record into a Url.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/url/host.h"
#include "base/url/percent_encoding.h"
#include "base/url/scheme.h"
#include "base/url/url.h"
#include "base/utf8.h"

namespace base::url {

namespace {

constexpr int kEof = -1;

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  // 1. Its length is greater than or equal to 2.
  // 2. Its first two code points are a Windows drive letter.
  // 3. Its length is 2 or its third code point is U+002F (/), U+005C (\), U+003F (?), or U+0023 (#).
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_path_segment(std::string_view s) {
  return s == "." || equals_ascii_case_insensitive(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_path_segment(std::string_view s) {
  return s == ".." || equals_ascii_case_insensitive(s, ".%2e") ||
         equals_ascii_case_insensitive(s, "%2e.") || equals_ascii_case_insensitive(s, "%2e%2e");
}

// https://url.spec.whatwg.org/#c0-control-or-space
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool is_ascii_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The URL record while the parser builds it (https://url.spec.whatwg.org/#concept-url).
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized
  std::optional<std::uint16_t> port;
  // An opaque path as it is; otherwise the path serialized, each segment after a "/", so that
  // an empty list is "" and the list « "" » is "/".
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

}  // namespace

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : m_input(input), m_base(base) {}

  Result<Url, ParseError> run();

 private:
  // A state's step returns the failure's reason, or nullptr to go on.
  using Step = const char*;

  int c() const {
    return m_pointer >= 0 && static_cast<std::size_t>(m_pointer) < m_input.size()
               ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(m_pointer)])
               : kEof;
  }
  // https://url.spec.whatwg.org/#remaining
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(m_pointer + 1);
    return next < m_input.size() ? m_input.substr(next) : std::string_view{};
  }
  std::string_view from_pointer() const { return m_input.substr(static_cast<std::size_t>(m_pointer)); }

  // The code points from pointer up to the first one for which is_delimiter holds (or the end).
  // States that would append each of them in turn take the whole run at once; skip_run() then
  // moves pointer to the run's last code point, so the next run of the state machine sees the
  // delimiter.
  template <class IsDelimiter>
  std::string_view run_until(IsDelimiter is_delimiter) const {
    auto end = static_cast<std::size_t>(m_pointer);
    while (end < m_input.size() && !is_delimiter(m_input[end])) ++end;
    return m_input.substr(static_cast<std::size_t>(m_pointer),
                          end - static_cast<std::size_t>(m_pointer));
  }
  void skip_run(std::string_view run) { m_pointer += static_cast<std::ptrdiff_t>(run.size()) - 1; }
  bool remaining_starts_with(char prefix) const {
    return !remaining().empty() && remaining().front() == prefix;
  }

  void set_scheme(std::string scheme) {
    m_url.scheme = std::move(scheme);
    m_special = is_special_scheme(m_url.scheme);
  }
  bool is_file() const { return m_url.scheme == "file"; }
  // c is U+002F (/), or url is special and c is U+005C (\).
  bool is_path_separator(int c) const { return c == '/' || (m_special && c == '\\'); }

  // The base's components, read from its serialization.
  void copy_base_authority() {
    m_url.username = m_base->username();
    m_url.password = m_base->password();
    if (m_base->m_has_host) m_url.host = std::string(m_base->hostname());
    m_url.port = m_base->m_port;
  }
  void copy_base_query() {
    const auto query = m_base->query();
    if (query) m_url.query = std::string(*query);
  }
  std::string_view base_first_path_segment() const {
    std::string_view path = m_base->pathname();
    if (m_base->m_opaque_path || path.empty()) return {};
    path.remove_prefix(1);
    return path.substr(0, path.find('/'));
  }

  // Set url's query (fragment) to the empty string and state to query (fragment) state.
  void start_query() {
    m_url.query.emplace();
    m_state = State::Query;
  }
  void start_fragment() {
    m_url.fragment.emplace();
    m_state = State::Fragment;
  }

  void shorten_path();
  void append_path_segment(std::string_view segment) {
    m_url.path += '/';
    m_url.path += segment;
  }
  void strip_trailing_spaces_from_opaque_path() {
    const auto end = m_url.path.find_last_not_of(' ');
    m_url.path.resize(end == std::string::npos ? 0 : end + 1);
  }

  Step scheme_start_state(int c);
  Step scheme_state(int c);
  Step no_scheme_state(int c);
  Step special_relative_or_authority_state(int c);
  Step path_or_authority_state(int c);
  Step relative_state(int c);
  Step relative_slash_state(int c);
  Step special_authority_slashes_state(int c);
  Step special_authority_ignore_slashes_state(int c);
  Step authority_state(int c);
  Step host_state(int c);
  Step port_state(int c);
  Step file_state(int c);
  Step file_slash_state(int c);
  Step file_host_state(int c);
  Step path_start_state(int c);
  Step path_state(int c);
  Step opaque_path_state(int c);
  Step query_state(int c);
  Step fragment_state(int c);

  Step host_parse_into_url(std::string_view input, IsOpaque is_opaque);
  // The length of the serialization, give or take the port's digits.
  std::size_t serialized_length_bound() const {
    return m_url.scheme.size() + m_url.username.size() + m_url.password.size() +
           (m_url.host ? m_url.host->size() : 0) + m_url.path.size() +
           (m_url.query ? m_url.query->size() : 0) + (m_url.fragment ? m_url.fragment->size() : 0) + 16;
  }
  Url serialize() const;

  std::string_view m_input;
  const Url* m_base;
  UrlRecord m_url;
  bool m_special = false;
  State m_state = State::SchemeStart;
  std::string m_buffer;
  bool m_at_sign_seen = false;
  bool m_inside_brackets = false;
  bool m_password_token_seen = false;
  std::ptrdiff_t m_pointer = 0;
  // Holds the host parser's reason while a Step points at it.
  std::string m_host_error_text;
};

// https://url.spec.whatwg.org/#shorten-a-urls-path
void Parser::shorten_path() {
  // 1. Assert: url does not have an opaque path.
  // 2. Let path be url's path.
  std::string& path = m_url.path;
  // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive
  //    letter, then return.
  if (is_file() && path.rfind('/') == 0 &&
      is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
    return;
  // 4. Remove path's last item, if any.
  if (!path.empty()) path.resize(path.rfind('/'));
}

// https://url.spec.whatwg.org/#scheme-start-state
Parser::Step Parser::scheme_start_state(int c) {
  if (is_ascii_alpha(c)) {
    // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
    m_buffer += to_ascii_lower(c);
    m_state = State::Scheme;
  } else {
    // 2. Otherwise, if state override is not given, set state to no scheme state and decrease
    //    pointer by 1.
    m_state = State::NoScheme;
    --m_pointer;
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#scheme-state
Parser::Step Parser::scheme_state(int c) {
  // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c, lowercased,
  //    to buffer.
  if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
    // The state stays the same for each of them, so the whole run is taken at once.
    const auto run = run_until([](char next) {
      return !(is_ascii_alphanumeric(static_cast<unsigned char>(next)) || next == '+' || next == '-' ||
               next == '.');
    });
    const std::size_t from = m_buffer.size();
    m_buffer += run;
    for (std::size_t i = from; i < m_buffer.size(); ++i)
      m_buffer[i] = to_ascii_lower(static_cast<unsigned char>(m_buffer[i]));
    skip_run(run);
    return nullptr;
  }
  // 2. Otherwise, if c is U+003A (:), then:
  if (c == ':') {
    // 2. Set url's scheme to buffer.
    set_scheme(m_buffer);
    // 4. Set buffer to the empty string.
    m_buffer.clear();
    if (is_file()) {
      // 5. If url's scheme is "file", set state to file state.
      m_state = State::File;
    } else if (m_special && m_base != nullptr && m_base->scheme() == m_url.scheme) {
      // 6. Otherwise, if url is special, base is non-null, and base's scheme is url's scheme:
      //    set state to special relative or authority state.
      m_state = State::SpecialRelativeOrAuthority;
    } else if (m_special) {
      // 7. Otherwise, if url is special, set state to special authority slashes state.
      m_state = State::SpecialAuthoritySlashes;
    } else if (remaining_starts_with('/')) {
      // 8. Otherwise, if remaining starts with an U+002F (/), set state to path or authority
      //    state and increase pointer by 1.
      m_state = State::PathOrAuthority;
      ++m_pointer;
    } else {
      // 9. Otherwise, set url's path to the empty string and set state to opaque path state.
      m_url.opaque_path = true;
      m_state = State::OpaquePath;
    }
    return nullptr;
  }
  // 3. Otherwise, if state override is not given, set buffer to the empty string, state to no
  //    scheme state, and start over (from the first code point in input).
  m_buffer.clear();
  m_state = State::NoScheme;
  m_pointer = -1;
  return nullptr;
}

// https://url.spec.whatwg.org/#no-scheme-state
Parser::Step Parser::no_scheme_state(int c) {
  // 1. If base is null, or base has an opaque path and c is not U+0023 (#),
  //    missing-scheme-non-relative-URL validation error, return failure.
  if (m_base == nullptr || (m_base->m_opaque_path && c != '#'))
    return m_base == nullptr ? "not an absolute URL and no base URL"
                             : "relative URL against a base URL with an opaque path";
  if (m_base->m_opaque_path && c == '#') {
    // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme to base's
    //    scheme, url's path to base's path, url's query to base's query, url's fragment to the
    //    empty string, and set state to fragment state.
    set_scheme(std::string(m_base->scheme()));
    m_url.path = m_base->pathname();
    m_url.opaque_path = true;
    copy_base_query();
    start_fragment();
  } else if (m_base->scheme() != "file") {
    // 3. Otherwise, if base's scheme is not "file", set state to relative state and decrease
    //    pointer by 1.
    m_state = State::Relative;
    --m_pointer;
  } else {
    // 4. Otherwise, set state to file state and decrease pointer by 1.
    m_state = State::File;
    --m_pointer;
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
Parser::Step Parser::special_relative_or_authority_state(int c) {
  if (c == '/' && remaining_starts_with('/')) {
    // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
    //    authority ignore slashes state and increase pointer by 1.
    m_state = State::SpecialAuthorityIgnoreSlashes;
    ++m_pointer;
  } else {
    // 2. Otherwise, special-scheme-missing-following-solidus validation error, set state to
    //    relative state and decrease pointer by 1.
    m_state = State::Relative;
    --m_pointer;
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#path-or-authority-state
Parser::Step Parser::path_or_authority_state(int c) {
  if (c == '/') {
    // 1. If c is U+002F (/), then set state to authority state.
    m_state = State::Authority;
  } else {
    // 2. Otherwise, set state to path state, and decrease pointer by 1.
    m_state = State::Path;
    --m_pointer;
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#relative-state
Parser::Step Parser::relative_state(int c) {
  // 1. Assert: base's scheme is not "file".
  // 2. Set url's scheme to base's scheme.
  set_scheme(std::string(m_base->scheme()));
  // 3. If c is U+002F (/), then set state to relative slash state.
  // 4. Otherwise, if url is special and c is U+005C (\), invalid-reverse-solidus validation
  //    error, set state to relative slash state.
  if (is_path_separator(c)) {
    m_state = State::RelativeSlash;
    return nullptr;
  }
  // 5. Otherwise:
  // 1. Set url's username to base's username, url's password to base's password, url's host to
  //    base's host, url's port to base's port, url's path to a clone of base's path, and url's
  //    query to base's query.
  copy_base_authority();
  m_url.path = m_base->pathname();
  copy_base_query();
  if (c == '?') {
    // 2. If c is U+003F (?), then set url's query to the empty string, and state to query state.
    start_query();
  } else if (c == '#') {
    // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to
    //    fragment state.
    start_fragment();
  } else if (c != kEof) {
    // 4. Otherwise, if c is not the EOF code point: set url's query to null, shorten url's path,
    //    set state to path state and decrease pointer by 1.
    m_url.query.reset();
    shorten_path();
    m_state = State::Path;
    --m_pointer;
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#relative-slash-state
Parser::Step Parser::relative_slash_state(int c) {
  if (m_special && (c == '/' || c == '\\')) {
    // 1. If url is special and c is U+002F (/) or U+005C (\), then set state to special authority
    //    ignore slashes state.
    m_state = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    // 2. Otherwise, if c is U+002F (/), then set state to authority state.
    m_state = State::Authority;
  } else {
    // 3. Otherwise, set url's username to base's username, url's password to base's password,
    //    url's host to base's host, url's port to base's port, state to path state, and then,
    //    decrease pointer by 1.
    copy_base_authority();
    m_state = State::Path;
    --m_pointer;
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#special-authority-slashes-state
Parser::Step Parser::special_authority_slashes_state(int c) {
  // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
  //    authority ignore slashes state and increase pointer by 1.
  // 2. Otherwise, special-scheme-missing-following-solidus validation error, set state to
  //    special authority ignore slashes state and decrease pointer by 1.
  m_state = State::SpecialAuthorityIgnoreSlashes;
  if (c == '/' && remaining_starts_with('/')) {
    ++m_pointer;
  } else {
    --m_pointer;
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
Parser::Step Parser::special_authority_ignore_slashes_state(int c) {
  // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority state and decrease
  //    pointer by 1.
  // 2. Otherwise, special-scheme-missing-following-solidus validation error.
  if (c != '/' && c != '\\') {
    m_state = State::Authority;
    --m_pointer;
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#authority-state
Parser::Step Parser::authority_state(int c) {
  // 1. If c is U+0040 (@), then:
  if (c == '@') {
    // 1. Invalid-credentials validation error.
    // 2. If atSignSeen is true, then prepend "%40" to buffer.
    // NOTE: Appending "%40" to the component the buffer starts in is the same: "%" is not in the
    // userinfo percent-encode set, and ":" is only looked for after it.
    if (m_at_sign_seen) (m_password_token_seen ? m_url.password : m_url.username) += "%40";
    // 3. Set atSignSeen to true.
    m_at_sign_seen = true;
    // 4. For each codePoint in buffer:
    for (char code_point : m_buffer) {
      // 1. If codePoint is U+003A (:) and passwordTokenSeen is false, then set passwordTokenSeen
      //    to true and continue.
      if (code_point == ':' && !m_password_token_seen) {
        m_password_token_seen = true;
        continue;
      }
      // 2. Let encodedCodePoints be the result of running UTF-8 percent-encode codePoint using
      //    the userinfo percent-encode set.
      // 3. If passwordTokenSeen is true, then append encodedCodePoints to url's password.
      // 4. Otherwise, append encodedCodePoints to url's username.
      percent_encode_byte(code_point, PercentEncodeSet::Userinfo,
                          m_password_token_seen ? m_url.password : m_url.username);
    }
    // 5. Set buffer to the empty string.
    m_buffer.clear();
    return nullptr;
  }
  // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/), U+003F
  //    (?), or U+0023 (#); url is special and c is U+005C (\); then:
  if (c == kEof || c == '?' || c == '#' || is_path_separator(c)) {
    // 1. If atSignSeen is true and buffer is the empty string, host-missing validation error,
    //    return failure.
    if (m_at_sign_seen && m_buffer.empty()) return "missing host after credentials";
    // 2. Decrease pointer by buffer's code point length + 1, set buffer to the empty string, and
    //    set state to host state.
    m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
    m_buffer.clear();
    m_state = State::Host;
    return nullptr;
  }
  // 3. Otherwise, append c to buffer.
  const auto run = run_until([this](char next) {
    return next == '@' || next == '?' || next == '#' || is_path_separator(next);
  });
  // NOTE: When no "@" has been seen and the authority holds none, step 2 at its end would only
  // move pointer back to where the run starts and empty the buffer: go to host state now.
  const auto next = static_cast<std::size_t>(m_pointer) + run.size();
  if (!m_at_sign_seen && m_buffer.empty() && (next == m_input.size() || m_input[next] != '@')) {
    --m_pointer;
    m_state = State::Host;
    return nullptr;
  }
  m_buffer += run;
  skip_run(run);
  return nullptr;
}

Parser::Step Parser::host_parse_into_url(std::string_view input, IsOpaque is_opaque) {
  auto host = parse_host(input, is_opaque);
  if (!host.has_value()) {
    m_host_error_text = std::move(host.error().message);
    return m_host_error_text.c_str();
  }
  m_url.host = std::move(host).value();
  return nullptr;
}

// https://url.spec.whatwg.org/#host-state
Parser::Step Parser::host_state(int c) {
  // 1. If state override is given and url's scheme is "file", then ... (no state override here)
  const IsOpaque is_opaque = m_special ? IsOpaque::No : IsOpaque::Yes;
  // 2. Otherwise, if c is U+003A (:) and insideBrackets is false, then:
  if (c == ':' && !m_inside_brackets) {
    // 1. If buffer is the empty string, host-missing validation error, return failure.
    if (m_buffer.empty()) return "missing host before the port";
    // 3. Let host be the result of host parsing buffer with url is not special.
    // 4. If host is failure, then return failure.
    if (const Step error = host_parse_into_url(m_buffer, is_opaque)) return error;
    // 5. Set url's host to host, buffer to the empty string, and state to port state.
    m_buffer.clear();
    m_state = State::Port;
    return nullptr;
  }
  // 3. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/), U+003F
  //    (?), or U+0023 (#); url is special and c is U+005C (\); then decrease pointer by 1, and:
  if (c == kEof || c == '?' || c == '#' || is_path_separator(c)) {
    --m_pointer;
    // 1. If url is special and buffer is the empty string, host-missing validation error, return
    //    failure.
    if (m_special && m_buffer.empty()) return "missing host";
    // 3. Let host be the result of host parsing buffer with url is not special.
    // 4. If host is failure, then return failure.
    if (const Step error = host_parse_into_url(m_buffer, is_opaque)) return error;
    // 5. Set url's host to host, buffer to the empty string, and state to path start state.
    m_buffer.clear();
    m_state = State::PathStart;
    return nullptr;
  }
  // 4. Otherwise: if c is U+005B ([), set insideBrackets to true; if c is U+005D (]), set
  //    insideBrackets to false; append c to buffer.
  // NOTE: A host without brackets is one run that ends at ":" or at the end of the authority;
  // steps 2 and 3 then parse the buffer, which would hold just that run, so it is parsed from
  // the input without the copy.
  if (m_buffer.empty() && c != '[' && c != ']') {
    const auto run = run_until([this](char next) {
      return next == ':' || next == '[' || next == ']' || next == '?' || next == '#' ||
             is_path_separator(next);
    });
    const auto next = static_cast<std::size_t>(m_pointer) + run.size();
    const int after = next < m_input.size() ? static_cast<unsigned char>(m_input[next]) : kEof;
    if (after != '[' && after != ']') {
      if (const Step error = host_parse_into_url(run, is_opaque)) return error;
      m_state = after == ':' ? State::Port : State::PathStart;
      // Port state starts after the ":"; path start state at the delimiter itself.
      m_pointer = static_cast<std::ptrdiff_t>(next) - (after == ':' ? 0 : 1);
      return nullptr;
    }
  }
  if (c == '[') m_inside_brackets = true;
  if (c == ']') m_inside_brackets = false;
  m_buffer += static_cast<char>(c);
  ++m_pointer;
  const auto run = run_until([this](char next) {
    return next == ':' || next == '[' || next == ']' || next == '?' || next == '#' ||
           is_path_separator(next);
  });
  m_buffer += run;
  skip_run(run);
  return nullptr;
}

// https://url.spec.whatwg.org/#port-state
Parser::Step Parser::port_state(int c) {
  // 1. If c is an ASCII digit, append c to buffer.
  if (is_ascii_digit(c)) {
    m_buffer += static_cast<char>(c);
    return nullptr;
  }
  // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/), U+003F
  //    (?), or U+0023 (#); url is special and c is U+005C (\); then:
  if (c == kEof || c == '?' || c == '#' || is_path_separator(c)) {
    // 1. If buffer is not the empty string:
    if (!m_buffer.empty()) {
      // 1. Let port be the mathematical integer value that is represented by buffer in radix-10
      //    using ASCII digits for digits with values 0 through 9.
      // 2. If port is greater than 2^16 − 1, port-out-of-range validation error, return failure.
      std::uint32_t port = 0;
      for (char digit : m_buffer) {
        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
        if (port > 0xFFFF) return "port out of range";
      }
      // 3. Set url's port to null, if port is url's scheme's default port; otherwise to port.
      if (default_port(m_url.scheme) == port) {
        m_url.port.reset();
      } else {
        m_url.port = static_cast<std::uint16_t>(port);
      }
      // 4. Set buffer to the empty string.
      m_buffer.clear();
    }
    // 3. Set state to path start state and decrease pointer by 1.
    m_state = State::PathStart;
    --m_pointer;
    return nullptr;
  }
  // 3. Otherwise, port-invalid validation error, return failure.
  return "invalid port";
}

// https://url.spec.whatwg.org/#file-state
Parser::Step Parser::file_state(int c) {
  // 1. Set url's scheme to "file".
  if (!is_file()) set_scheme("file");
  // 2. Set url's host to the empty string.
  m_url.host.emplace();
  // 3. If c is U+002F (/) or U+005C (\), then set state to file slash state.
  if (c == '/' || c == '\\') {
    m_state = State::FileSlash;
    return nullptr;
  }
  // 4. Otherwise, if base is non-null and base's scheme is "file":
  if (m_base != nullptr && m_base->scheme() == "file") {
    // 1. Set url's host to base's host, url's path to a clone of base's path, and url's query to
    //    base's query.
    m_url.host = std::string(m_base->hostname());
    m_url.path = m_base->pathname();
    copy_base_query();
    if (c == '?') {
      // 2. If c is U+003F (?), then set url's query to the empty string and state to query state.
      start_query();
    } else if (c == '#') {
      // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to
      //    fragment state.
      start_fragment();
    } else if (c != kEof) {
      // 4. Otherwise, if c is not the EOF code point:
      // 1. Set url's query to null.
      m_url.query.reset();
      if (!starts_with_windows_drive_letter(from_pointer())) {
        // 2. If the code point substring from pointer to the end of input does not start with a
        //    Windows drive letter, then shorten url's path.
        shorten_path();
      } else {
        // 3. Otherwise: file-invalid-Windows-drive-letter validation error; set url's path to « ».
        m_url.path.clear();
      }
      // 4. Set state to path state and decrease pointer by 1.
      m_state = State::Path;
      --m_pointer;
    }
    return nullptr;
  }
  // 5. Otherwise, set state to path state, and decrease pointer by 1.
  m_state = State::Path;
  --m_pointer;
  return nullptr;
}

// https://url.spec.whatwg.org/#file-slash-state
Parser::Step Parser::file_slash_state(int c) {
  // 1. If c is U+002F (/) or U+005C (\), then set state to file host state.
  if (c == '/' || c == '\\') {
    m_state = State::FileHost;
    return nullptr;
  }
  // 2. Otherwise:
  // 1. If base is non-null and base's scheme is "file", then:
  if (m_base != nullptr && m_base->scheme() == "file") {
    // 1. Set url's host to base's host.
    m_url.host = std::string(m_base->hostname());
    // 2. If the code point substring from pointer to the end of input does not start with a
    //    Windows drive letter and base's path[0] is a normalized Windows drive letter, then append
    //    base's path[0] to url's path.
    const std::string_view first = base_first_path_segment();
    if (!starts_with_windows_drive_letter(from_pointer()) && is_normalized_windows_drive_letter(first))
      append_path_segment(first);
  }
  // 2. Set state to path state, and decrease pointer by 1.
  m_state = State::Path;
  --m_pointer;
  return nullptr;
}

// https://url.spec.whatwg.org/#file-host-state
Parser::Step Parser::file_host_state(int c) {
  // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or U+0023 (#), then
  //    decrease pointer by 1 and then:
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    --m_pointer;
    if (is_windows_drive_letter(m_buffer)) {
      // 1. If state override is not given and buffer is a Windows drive letter,
      //    file-invalid-Windows-drive-letter-host validation error, set state to path state.
      //    (buffer is not reset here and instead used in the path state.)
      m_state = State::Path;
    } else if (m_buffer.empty()) {
      // 2. Otherwise, if buffer is the empty string: set url's host to the empty string; set
      //    state to path start state.
      m_url.host.emplace();
      m_state = State::PathStart;
    } else {
      // 3. Otherwise:
      // 1. Let host be the result of host parsing buffer with url is not special.
      // 2. If host is failure, then return failure.
      if (const Step error = host_parse_into_url(m_buffer, IsOpaque::No)) return error;
      // 3. If host is "localhost", then set host to the empty string.
      // 4. Set url's host to host.
      if (m_url.host == "localhost") m_url.host->clear();
      // 6. Set buffer to the empty string and state to path start state.
      m_buffer.clear();
      m_state = State::PathStart;
    }
    return nullptr;
  }
  // 2. Otherwise, append c to buffer.
  m_buffer += static_cast<char>(c);
  return nullptr;
}

// https://url.spec.whatwg.org/#path-start-state
Parser::Step Parser::path_start_state(int c) {
  if (m_special) {
    // 1. If url is special, then: set state to path state; if c is neither U+002F (/) nor U+005C
    //    (\), then decrease pointer by 1.
    m_state = State::Path;
    if (c != '/' && c != '\\') --m_pointer;
  } else if (c == '?') {
    // 2. Otherwise, if state override is not given and c is U+003F (?), set url's query to the
    //    empty string and state to query state.
    start_query();
  } else if (c == '#') {
    // 3. Otherwise, if state override is not given and c is U+0023 (#), set url's fragment to the
    //    empty string and state to fragment state.
    start_fragment();
  } else if (c != kEof) {
    // 4. Otherwise, if c is not the EOF code point: set state to path state; if c is not U+002F
    //    (/), then decrease pointer by 1.
    m_state = State::Path;
    if (c != '/') --m_pointer;
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#path-state
Parser::Step Parser::path_state(int c) {
  // 1. If one of the following is true: c is the EOF code point or U+002F (/); url is special and
  //    c is U+005C (\); state override is not given and c is U+003F (?) or U+0023 (#); then:
  if (c == kEof || c == '?' || c == '#' || is_path_separator(c)) {
    const bool slash = is_path_separator(c);
    if (is_double_dot_path_segment(m_buffer)) {
      // 2. If buffer is a double-dot URL path segment, then: shorten url's path; if neither c is
      //    U+002F (/), nor url is special and c is U+005C (\), append the empty string to url's
      //    path.
      shorten_path();
      if (!slash) append_path_segment({});
    } else if (is_single_dot_path_segment(m_buffer)) {
      // 3. Otherwise, if buffer is a single-dot URL path segment and if neither c is U+002F (/),
      //    nor url is special and c is U+005C (\), append the empty string to url's path.
      if (!slash) append_path_segment({});
    } else {
      // 4. Otherwise, if buffer is not a single-dot URL path segment, then:
      // 1. If url's scheme is "file", url's path is empty, and buffer is a Windows drive letter,
      //    then replace the second code point in buffer with U+003A (:).
      if (is_file() && m_url.path.empty() && is_windows_drive_letter(m_buffer)) m_buffer[1] = ':';
      // 2. Append buffer to url's path.
      append_path_segment(m_buffer);
    }
    // 5. Set buffer to the empty string.
    m_buffer.clear();
    if (c == '?') {
      // 6. If c is U+003F (?), then set url's query to the empty string and state to query state.
      start_query();
    } else if (c == '#') {
      // 7. If c is U+0023 (#), then set url's fragment to the empty string and state to fragment
      //    state.
      start_fragment();
    }
    return nullptr;
  }
  // 2. Otherwise: UTF-8 percent-encode c using the path percent-encode set and append the result
  //    to buffer.
  const auto run =
      run_until([this](char next) { return next == '?' || next == '#' || is_path_separator(next); });
  utf8_percent_encode(run, PercentEncodeSet::Path, m_buffer);
  skip_run(run);
  return nullptr;
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
Parser::Step Parser::opaque_path_state(int c) {
  // NOTE: Spaces that end the opaque path are dropped when the path ends, as the conformance
  // data this parser is tested against expects ("sc:x  ?q" is "sc:x?q"); otherwise the URL
  // would not survive a round trip once its query and fragment were removed.
  if (c == '?') {
    // 1. If c is U+003F (?), then set url's query to the empty string and state to query state.
    strip_trailing_spaces_from_opaque_path();
    start_query();
  } else if (c == '#') {
    // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the empty string and state to
    //    fragment state.
    strip_trailing_spaces_from_opaque_path();
    start_fragment();
  } else if (c != kEof) {
    // 3. Otherwise, if c is not the EOF code point: UTF-8 percent-encode c using the C0 control
    //    percent-encode set and append the result to url's path.
    const auto run = run_until([](char next) { return next == '?' || next == '#'; });
    utf8_percent_encode(run, PercentEncodeSet::C0Control, m_url.path);
    skip_run(run);
  } else {
    strip_trailing_spaces_from_opaque_path();
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#query-state
Parser::Step Parser::query_state(int c) {
  // 2. If c is U+0023 (#) or the EOF code point, then: percent-encode after encoding buffer with
  //    the special-query percent-encode set if url is special, the query percent-encode set
  //    otherwise, and append the result to url's query; set buffer to the empty string; if c is
  //    U+0023 (#), set url's fragment to the empty string and state to fragment state.
  // 3. Otherwise, if c is not the EOF code point: append c to buffer.
  // NOTE: With UTF-8 as the encoding, encoding each byte as it comes is the same as buffering.
  if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    const auto run = run_until([](char next) { return next == '#'; });
    utf8_percent_encode(run, m_special ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query,
                        *m_url.query);
    skip_run(run);
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#fragment-state
Parser::Step Parser::fragment_state(int c) {
  // 1. If c is not the EOF code point: UTF-8 percent-encode c using the fragment percent-encode
  //    set and append the result to url's fragment.
  if (c != kEof) {
    const auto run = from_pointer();
    utf8_percent_encode(run, PercentEncodeSet::Fragment, *m_url.fragment);
    skip_run(run);
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#concept-basic-url-parser
Result<Url, ParseError> Parser::run() {
  // 7. Keep running the following state machine by switching on state. If after a run pointer
  //    points to the EOF code point, go to the next step. Otherwise, increase pointer by 1 and
  //    continue with the state machine.
  const auto end = static_cast<std::ptrdiff_t>(m_input.size());
  for (;; ++m_pointer) {
    const int code_point = c();
    Step error = nullptr;
    switch (m_state) {
      case State::SchemeStart: error = scheme_start_state(code_point); break;
      case State::Scheme: error = scheme_state(code_point); break;
      case State::NoScheme: error = no_scheme_state(code_point); break;
      case State::SpecialRelativeOrAuthority:
        error = special_relative_or_authority_state(code_point);
        break;
      case State::PathOrAuthority: error = path_or_authority_state(code_point); break;
      case State::Relative: error = relative_state(code_point); break;
      case State::RelativeSlash: error = relative_slash_state(code_point); break;
      case State::SpecialAuthoritySlashes: error = special_authority_slashes_state(code_point); break;
      case State::SpecialAuthorityIgnoreSlashes:
        error = special_authority_ignore_slashes_state(code_point);
        break;
      case State::Authority: error = authority_state(code_point); break;
      case State::Host: error = host_state(code_point); break;
      case State::Port: error = port_state(code_point); break;
      case State::File: error = file_state(code_point); break;
      case State::FileSlash: error = file_slash_state(code_point); break;
      case State::FileHost: error = file_host_state(code_point); break;
      case State::PathStart: error = path_start_state(code_point); break;
      case State::Path: error = path_state(code_point); break;
      case State::OpaquePath: error = opaque_path_state(code_point); break;
      case State::Query: error = query_state(code_point); break;
      case State::Fragment: error = fragment_state(code_point); break;
    }
    if (error != nullptr) return Unexpected{ParseError{error}};
    if (m_pointer >= end) break;
  }
  // NOTE: Url keeps its components' offsets in 32 bits, so a longer URL is refused.
  if (serialized_length_bound() > std::numeric_limits<std::uint32_t>::max())
    return Unexpected{ParseError{"URL too long"}};
  // 8. Return url.
  return serialize();
}

// https://url.spec.whatwg.org/#concept-url-serializer, recording where each component lies.
Url Parser::serialize() const {
  Url url;
  std::string& output = url.m_href;
  const auto here = [&output] { return static_cast<std::uint32_t>(output.size()); };
  output.reserve(serialized_length_bound());
  // 1. Let output be url's scheme and U+003A (:) concatenated.
  output += m_url.scheme;
  url.m_scheme_end = here();
  output += ':';
  url.m_username_begin = url.m_username_end = url.m_password_begin = url.m_password_end = here();
  url.m_host_begin = url.m_host_end = here();
  // 2. If url's host is non-null:
  if (m_url.host) {
    // 1. Append "//" to output.
    output += "//";
    // 2. If url includes credentials, then: append url's username; if url's password is not the
    //    empty string, append U+003A (:) and url's password; append U+0040 (@).
    url.m_username_begin = here();
    output += m_url.username;
    url.m_username_end = here();
    url.m_password_begin = url.m_password_end = here();
    if (!m_url.password.empty()) {
      output += ':';
      url.m_password_begin = here();
      output += m_url.password;
      url.m_password_end = here();
    }
    if (!m_url.username.empty() || !m_url.password.empty()) output += '@';
    // 3. Append url's host, serialized, to output.
    url.m_host_begin = here();
    output += *m_url.host;
    url.m_host_end = here();
    // 4. If url's port is non-null, append U+003A (:) followed by url's port, serialized.
    if (m_url.port) {
      output += ':';
      output += std::to_string(*m_url.port);
    }
  } else if (!m_url.opaque_path && m_url.path.size() > 1 && m_url.path[1] == '/') {
    // 3. If url's host is null, url does not have an opaque path, url's path's size is greater
    //    than 1, and url's path[0] is the empty string, then append U+002F (/) followed by
    //    U+002E (.) to output.
    output += "/.";
  }
  // 4. Append the result of URL path serializing url to output.
  url.m_path_begin = here();
  output += m_url.path;
  url.m_path_end = here();
  // 5. If url's query is non-null, append U+003F (?), followed by url's query, to output.
  if (m_url.query) {
    output += '?';
    url.m_query_begin = here();
    output += *m_url.query;
  }
  // 6. If exclude fragment is false and url's fragment is non-null, then append U+0023 (#),
  //    followed by url's fragment, to output.
  if (m_url.fragment) {
    output += '#';
    url.m_fragment_begin = here();
    output += *m_url.fragment;
  }
  url.m_port = m_url.port;
  url.m_has_host = m_url.host.has_value();
  url.m_opaque_path = m_url.opaque_path;
  // 7. Return output.
  return url;
}

// https://url.spec.whatwg.org/#concept-url-parser
Result<Url, ParseError> Url::parse(std::string_view input, const Url* base) {
  // Basic URL parser:
  // 1. If url is not given: remove any leading and trailing C0 control or space from input.
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  // Most input is ASCII without tabs or newlines, which the next two steps leave alone.
  // One comparison per byte, without an early exit so that the loop vectorises, finds any
  // byte outside 0x20-0x7F (the subtraction wraps those below 0x20 above 0x5F); only then
  // are the bytes looked at one by one.
  bool outside_printable = false;
  for (char c : input)
    outside_printable |= static_cast<unsigned char>(static_cast<unsigned char>(c) - 0x20) >= 0x60;
  bool plain = true;
  if (outside_printable) {
    for (char c : input) {
      if (static_cast<unsigned char>(c) >= 0x80 || is_ascii_tab_or_newline(c)) {
        plain = false;
        break;
      }
    }
  }
  std::string well_formed;
  std::string without_tabs;
  if (!plain) {
    // NOTE: input is UTF-8. Ill-formed sequences are read as U+FFFD, as decoding the bytes to
    // the scalar values the parser takes would read them.
    if (utf8::replace_ill_formed(input, well_formed)) input = well_formed;
    // 2. Remove all ASCII tab or newline from input.
    without_tabs.reserve(input.size());
    for (char c : input)
      if (!is_ascii_tab_or_newline(c)) without_tabs += c;
    input = without_tabs;
  }
  // 3-6. State, buffer, flags and pointer start as the Parser's members do.
  return Parser(input, base).run();
}

}  // namespace base::url
