#include "base/url_pattern/canonicalize.h"

#include "base/ascii.h"
#include "base/url/host.h"
#include "base/url/percent_encoding.h"
#include "base/url/url.h"

namespace base::url_pattern {

namespace {

using base::url::PercentEncodeSet;

Unexpected<PatternError> failure(std::string what, std::string_view value) {
  return Unexpected{PatternError{"invalid " + what + " \"" + std::string(value) + "\""}};
}

// The URL parser drops ASCII tab and newline wherever they appear.
std::string without_tab_or_newline(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value)
    if (c != '\t' && c != '\n' && c != '\r') result += c;
  return result;
}

std::string percent_encoded(std::string_view value, PercentEncodeSet set) {
  std::string result;
  base::url::utf8_percent_encode(value, set, result);
  return result;
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
// Parsing value + "://dummy.test" succeeds exactly when value is a scheme: an ASCII letter
// followed by letters, digits, "+", "-" and "."; the parser lower-cases it.
Canonical canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  std::string scheme = without_tab_or_newline(value);
  if (scheme.empty() || !is_ascii_alpha(scheme[0])) return failure("protocol", value);
  for (char& c : scheme) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
      return failure("protocol", value);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return scheme;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
Canonical canonicalize_username(std::string_view value) {
  return percent_encoded(value, PercentEncodeSet::Userinfo);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
Canonical canonicalize_password(std::string_view value) {
  return percent_encoded(value, PercentEncodeSet::Userinfo);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
Canonical canonicalize_hostname(std::string_view value, HostKind kind) {
  if (value.empty()) return std::string();
  const std::string input = without_tab_or_newline(value);
  if (input.empty()) return std::string();
  auto host = base::url::parse_host(input, kind == HostKind::Domain ? base::url::IsOpaque::No
                                                                    : base::url::IsOpaque::Yes);
  if (!host.has_value()) return failure("hostname", value);
  return std::move(host.value());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    const bool hex = is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return failure("IPv6 hostname", value);
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
// NOTE: the port state with a state override would quietly drop text after the digits
// ("8080abc" -> "8080"); a pattern port here must be all digits.
Canonical canonicalize_port(std::string_view value) {
  if (value.empty()) return std::string();
  const std::string digits = without_tab_or_newline(value);
  if (digits.empty()) return std::string();
  std::uint32_t port = 0;
  for (char c : digits) {
    if (!is_ascii_digit(c)) return failure("port", value);
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return failure("port", value);
  }
  return std::to_string(port);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
Canonical canonicalize_pathname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let leading slash be true if the first code point in value is U+002F (/).
  const bool leading_slash = value.front() == '/';
  // 3. Let modified value be "/-" if leading slash is false and otherwise the empty string.
  std::string modified = leading_slash ? "" : "/-";
  // 4. Append value to the end of modified value.
  // NOTE: the path state with a state override encodes "?" and "#" rather than ending the
  // path; a whole-URL parse is used here, so they are encoded first, as are the C0 controls
  // and spaces that a whole-URL parse would trim from the end.
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '?' || c == '#' || byte <= 0x20) {
      constexpr char kHex[] = "0123456789ABCDEF";
      modified += '%';
      modified += kHex[byte >> 4];
      modified += kHex[byte & 0xF];
      continue;
    }
    modified += c;
  }
  // 5-7. Parse it as the path of a URL.
  auto url = base::url::Url::parse("https://dummy.invalid" + modified);
  if (!url.has_value()) return failure("pathname", value);
  // 8. Let result be the result of URL path serializing dummyURL.
  std::string result(url->pathname());
  // 9. If leading slash is false, then set result to the code point substring from 2 to the
  //    end of the string within result.
  if (!leading_slash) result.erase(0, 2);
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
Canonical canonicalize_opaque_pathname(std::string_view value) {
  return percent_encoded(without_tab_or_newline(value), PercentEncodeSet::C0Control);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
// NOTE: as in the standard, the (non-special) query set: "'" stays as it is.
Canonical canonicalize_search(std::string_view value) {
  return percent_encoded(without_tab_or_newline(value), PercentEncodeSet::Query);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
Canonical canonicalize_hash(std::string_view value) {
  return percent_encoded(without_tab_or_newline(value), PercentEncodeSet::Fragment);
}

}  // namespace base::url_pattern
