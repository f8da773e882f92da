/*
 * Classifies schemes and gives their default ports by exact comparison, so a scheme must come in
 * lower-case and without its ":".
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace base::url {

// https://url.spec.whatwg.org/#special-scheme
constexpr bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// https://url.spec.whatwg.org/#default-port
constexpr std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // "file" also ends here, so an absent port does not mean the scheme is not special.
  return std::nullopt;
}

}  // namespace base::url
