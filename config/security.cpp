/*
 * Supplies the security settings of the configuration record and splits policy text into
 * directives, reading it piece by piece between semicolons.
 */
#include "config/security.h"

namespace config {

SecuritySettings security_settings() {
  SecuritySettings settings;
  settings.content_security_policy = std::string(kContentSecurityPolicy);
  settings.pattern = "brownfield";
  return settings;
}

std::vector<PolicyDirective> split_policy(std::string_view policy) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  std::vector<PolicyDirective> directives;
  std::size_t start = 0;
  // "<=" admits the empty piece after a final ";". For "a b; c;" the starts are 0, 4 and 7, giving
  // a with source b, then c without sources; start 8 ends the loop.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = policy.substr(start, end - start);
    PolicyDirective directive;
    std::size_t at = 0;
    while (at < part.size()) {
      while (at < part.size() && is_space(part[at])) ++at;
      std::size_t token_start = at;
      while (at < part.size() && !is_space(part[at])) ++at;
      // White space at the end of a piece leaves no token.
      if (at == token_start) break;
      std::string token(part.substr(token_start, at - token_start));
      if (directive.name.empty())
        directive.name = std::move(token);
      else
        directive.sources.push_back(std::move(token));
    }
    if (!directive.name.empty()) directives.push_back(std::move(directive));
    start = end + 1;
  }
  return directives;
}

}  // namespace config
