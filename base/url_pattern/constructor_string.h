#pragma once

// The constructor string parser: splits a pattern text ("https://*.example.com/*") into the
// pattern strings of its components.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url_pattern/error.h"

namespace base::url_pattern {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit (without baseURL)
struct Init {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  bool operator==(const Init&) const = default;
};

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
Result<Init, PatternError> parse_constructor_string(std::string_view input);

}  // namespace base::url_pattern
