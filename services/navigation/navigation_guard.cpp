/*
 * Refuses navigations whose URL scheme is on a list fixed at construction. on_navigation reduces
 * the URL to its scheme with scheme_of, then looks that up in m_refused; a URL without a readable
 * scheme is allowed.
 */
#include "services/navigation/navigation_guard.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"

namespace services::navigation {

std::string scheme_of(std::string_view url) {
  // https://url.spec.whatwg.org/#concept-basic-url-parser: leading C0 controls and spaces
  // are trimmed, and ASCII tabs and newlines are removed anywhere, before the scheme state.
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  std::string scheme;
  for (char c : url) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return scheme;
    // https://url.spec.whatwg.org/#scheme-state
    const bool first = scheme.empty();
    // A digit, "+", "-" or "." counts only after a first letter: "a1:x" gives "a1", while "1a:x"
    // gives an empty scheme.
    if (!(base::is_ascii_alpha(c) ||
          (!first && (base::is_ascii_digit(c) || c == '+' || c == '-' || c == '.'))))
      return {};
    scheme += base::to_ascii_lower(c);
  }
  return {};
}

NavigationGuard::NavigationGuard(std::vector<std::string> refused_schemes)
    : m_refused(std::move(refused_schemes)) {}

platform::NavigationDecision NavigationGuard::on_navigation(const platform::Webview&,
                                                            std::string_view url) {
  const std::string scheme = scheme_of(url);
  // The comparison is exact, so an entry with capitals or a trailing ":" would never match.
  if (!scheme.empty() && std::find(m_refused.begin(), m_refused.end(), scheme) != m_refused.end())
    return platform::NavigationDecision::Deny;
  return platform::NavigationDecision::Allow;
}

}  // namespace services::navigation
