#pragma once

// What the hosted site may do beyond its pages: the origins that the access policy grants
// the main window (the production site, its alias and previews, the development servers)
// show notifications without asking, and ask the user for everything else (location,
// camera, microphone, screen, ...), once per origin and kind until the program exits.
// Every other origin is denied without a question.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/url_pattern/url_pattern.h"
#include "platform/app.h"

namespace services {

class SitePermissions {
 public:
  // `site_patterns`: URL patterns of the site's pages (the policy's remote grants); a
  // pattern that does not compile is left out.
  explicit SitePermissions(const std::vector<std::string>& site_patterns);

  // The site's origins that a pattern names exactly, for granting before any page loads.
  std::vector<std::string> exact_origins() const { return m_exact_origins; }
  bool is_site(const std::string& url) const;

  platform::PermissionDecision decide(const platform::PermissionRequest& request) const;
  void answered(const platform::PermissionRequest& request, bool allowed);

  // The prompt's question: the page's host and what it asks for.
  static std::string question(const std::string& host, platform::PermissionKind kind);

 private:
  std::vector<std::shared_ptr<const base::url_pattern::UrlPattern>> m_patterns;
  std::vector<std::string> m_exact_origins;
  std::map<std::pair<std::string, platform::PermissionKind>, bool> m_answers;
};

}  // namespace services
