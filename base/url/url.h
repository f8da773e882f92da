#pragma once

// WHATWG URL: https://url.spec.whatwg.org/
//
// Url is a parsed, always-valid URL record; its accessors return the components as the
// standard's API getters do (href, protocol with ":", host with port, search with "?").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base::url {

struct ParseError {
  // A short description of why the input is not a URL ("invalid host", ...).
  std::string message;
  bool operator==(const ParseError&) const = default;
};

// https://html.spec.whatwg.org/multipage/browsers.html#concept-origin
class Origin {
 public:
  static Origin opaque() { return Origin(); }
  static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);

  bool is_opaque() const { return m_opaque; }
  const std::string& scheme() const { return m_scheme; }
  const std::string& host() const { return m_host; }  // serialized host
  std::optional<std::uint16_t> port() const { return m_port; }
  // "null" for an opaque origin, otherwise scheme://host[:port].
  std::string serialize() const;

  // Two opaque origins compare equal here; the standard's "same origin" treats each opaque
  // origin as unique, which matters nowhere in this program.
  bool operator==(const Origin&) const = default;

 private:
  Origin() = default;
  bool m_opaque = true;
  std::string m_scheme;
  std::string m_host;
  std::optional<std::uint16_t> m_port;
};

class Url {
 public:
  // https://url.spec.whatwg.org/#concept-url-parser (no state override).
  // input is UTF-8; an ill-formed sequence reads as U+FFFD. base, when given, is copied from
  // during the call only.
  static Result<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

  // Getters named and shaped like the URL API's (https://url.spec.whatwg.org/#api).
  const std::string& href() const { return m_href; }
  std::string protocol() const;  // "https:"
  // The string_view getters are inline and read the serialization directly: the access
  // policy calls them on every bridge call, and the offsets are valid by construction.
  std::string_view scheme() const { return component(0, m_scheme_end); }  // "https"
  std::string_view username() const { return component(m_username_begin, m_username_end); }
  std::string_view password() const { return component(m_password_begin, m_password_end); }
  std::string host() const;  // hostname plus ":port" when a port is set
  // Serialized host; IPv6 in brackets.
  std::string_view hostname() const { return component(m_host_begin, m_host_end); }
  // The port, absent when none is given or it is the scheme's default.
  std::optional<std::uint16_t> port() const { return m_port; }
  std::string_view pathname() const { return component(m_path_begin, m_path_end); }
  std::string search() const;  // "?query", or "" when the query is null or empty
  std::string hash() const;    // "#fragment", or "" when the fragment is null or empty
  std::optional<std::string_view> query() const;     // without "?"; absent when null
  std::optional<std::string_view> fragment() const;  // without "#"; absent when null

  bool has_opaque_path() const { return m_opaque_path; }
  bool is_special() const;
  // https://url.spec.whatwg.org/#concept-url-origin
  Origin origin() const;

  bool operator==(const Url& other) const { return m_href == other.m_href; }

 private:
  friend class Parser;
  Url() = default;
  std::string_view component(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(m_href.data() + begin, end - begin);
  }

  // The serialization and the offsets of each component in it, as computed by the parser.
  std::string m_href;
  std::uint32_t m_scheme_end = 0;  // index of ":"
  std::uint32_t m_username_begin = 0, m_username_end = 0;
  std::uint32_t m_password_begin = 0, m_password_end = 0;
  std::uint32_t m_host_begin = 0, m_host_end = 0;
  std::uint32_t m_path_begin = 0, m_path_end = 0;
  std::optional<std::uint32_t> m_query_begin;     // index after "?"
  std::optional<std::uint32_t> m_fragment_begin;  // index after "#"
  std::optional<std::uint16_t> m_port;
  bool m_has_host = false;
  bool m_opaque_path = false;
};

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false; exposed for the
// URL Pattern matcher's canonicalisation.
Result<std::string, ParseError> domain_to_ascii(std::string_view domain);

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input);

}  // namespace base::url
