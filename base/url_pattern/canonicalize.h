#pragma once

// The encoding callbacks that canonicalise a pattern's fixed text the way the URL parser
// canonicalises a URL's components, so that fixed text compares with parsed URLs byte for byte.
// https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url_pattern/error.h"

namespace base::url_pattern {

using Canonical = Result<std::string, PatternError>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
// NOTE: the standard parses the hostname against an empty, non-special URL record, which
// would keep "EXAMPLE.com" as an opaque host that no parsed http(s) URL can equal. Here the
// host of a pattern whose protocol is special is parsed as a domain (lower-cased, IDNA,
// IPv4 forms), as the URL parser does for such URLs; other protocols keep the opaque form.
enum class HostKind : bool { Opaque, Domain };
Canonical canonicalize_hostname(std::string_view value, HostKind kind);
Canonical canonicalize_ipv6_hostname(std::string_view value);
Canonical canonicalize_port(std::string_view value);
// NOTE: parsed as a path of a special URL, so "\" separates segments as in the URLs it is
// matched against.
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

}  // namespace base::url_pattern
