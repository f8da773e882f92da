#include "base/url/url.h"

#include "base/url/scheme.h"

namespace base::url {

Origin Origin::tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port) {
  Origin origin;
  origin.m_opaque = false;
  origin.m_scheme = std::move(scheme);
  origin.m_host = std::move(host);
  origin.m_port = port;
  return origin;
}

// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string Origin::serialize() const {
  // 1. If origin is an opaque origin, then return "null".
  if (m_opaque) return "null";
  // 2. Otherwise, let result be origin's scheme.
  std::string result = m_scheme;
  // 3. Append "://" to result.
  result += "://";
  // 4. Append origin's host, serialized, to result.
  result += m_host;
  // 5. If origin's port is non-null, append a U+003A COLON character (:), and origin's port,
  //    serialized, to result.
  if (m_port) {
    result += ':';
    result += std::to_string(*m_port);
  }
  // 6. Return result.
  return result;
}

// https://url.spec.whatwg.org/#dom-url-protocol
std::string Url::protocol() const { return m_href.substr(0, m_scheme_end + 1); }

// https://url.spec.whatwg.org/#dom-url-host
std::string Url::host() const {
  // 1-2. If url's host is null, return the empty string; if url's port is null, return url's
  //      host, serialized; 3. return url's host, serialized, followed by ":" and url's port.
  // The serialization holds exactly that between the host's start and the path.
  if (!m_has_host) return {};
  return m_href.substr(m_host_begin, m_path_begin - m_host_begin);
}

std::optional<std::string_view> Url::query() const {
  if (!m_query_begin) return std::nullopt;
  const std::uint32_t end =
      m_fragment_begin ? *m_fragment_begin - 1 : static_cast<std::uint32_t>(m_href.size());
  return std::string_view(m_href).substr(*m_query_begin, end - *m_query_begin);
}

std::optional<std::string_view> Url::fragment() const {
  if (!m_fragment_begin) return std::nullopt;
  return std::string_view(m_href).substr(*m_fragment_begin);
}

// https://url.spec.whatwg.org/#dom-url-search
std::string Url::search() const {
  // 1. If this's URL's query is either null or the empty string, then return the empty string.
  // 2. Return U+003F (?), followed by this's URL's query.
  const auto value = query();
  if (!value || value->empty()) return {};
  return std::string("?").append(*value);
}

// https://url.spec.whatwg.org/#dom-url-hash
std::string Url::hash() const {
  // 1. If this's URL's fragment is either null or the empty string, then return the empty string.
  // 2. Return U+0023 (#), followed by this's URL's fragment.
  const auto value = fragment();
  if (!value || value->empty()) return {};
  return std::string("#").append(*value);
}

bool Url::is_special() const { return is_special_scheme(scheme()); }

// https://url.spec.whatwg.org/#concept-url-origin
Origin Url::origin() const {
  const std::string_view url_scheme = scheme();
  if (url_scheme == "blob") {
    // "blob": 1. If url's blob URL entry is non-null, return its environment's origin.
    // NOTE: This program keeps no blob URL store, so there is never an entry.
    // 2. Let pathURL be the result of parsing the result of URL path serializing url.
    const auto path_url = Url::parse(pathname());
    // 3. If pathURL is failure, then return a new opaque origin.
    if (!path_url.has_value()) return Origin::opaque();
    // 4. If pathURL's scheme is "http" or "https", then return pathURL's origin.
    if (path_url->scheme() == "http" || path_url->scheme() == "https") return path_url->origin();
    // 5. Return a new opaque origin.
    return Origin::opaque();
  }
  // "ftp", "http", "https", "ws", "wss": return the tuple origin (url's scheme, url's host,
  // url's port, null).
  if (url_scheme == "ftp" || url_scheme == "http" || url_scheme == "https" || url_scheme == "ws" ||
      url_scheme == "wss")
    return Origin::tuple(std::string(url_scheme), std::string(hostname()), m_port);
  // "file": unfortunate as it is, this is left as an exercise to the reader. When in doubt,
  // return a new opaque origin.
  // Otherwise: return a new opaque origin.
  return Origin::opaque();
}

}  // namespace base::url
