#pragma once

// The page's context menu: which of the engine's entries stay and what takes the place of the
// ones that would open a second window. This program never opens a second window and never
// downloads, so an entry that would do either would do nothing at all; the entries that open
// an address in a new window open it in the user's browser instead, through the opener's own
// scope check and launcher, and the download entries go.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/acl/access_policy.h"
#include "platform/app.h"
#include "services/opener/opener_module.h"

namespace services {

inline constexpr std::string_view kOpenLinkInBrowser = "Open Link in Browser";
inline constexpr std::string_view kOpenImageInBrowser = "Open Image in Browser";
inline constexpr std::string_view kOpenVideoInBrowser = "Open Video in Browser";
inline constexpr std::string_view kOpenAudioInBrowser = "Open Audio in Browser";

// For Handlers::context_menu.
class ContextMenuRule {
 public:
  ContextMenuRule(const bridge::acl::AccessPolicy& policy, services::opener::Programs programs);

  std::vector<platform::ContextMenuEntry> operator()(platform::App& app, platform::Webview& webview,
                                                     const platform::ContextMenuRequest& request) const;

  // The rule itself, for the scopes that the page of the menu is granted for open_url
  // (absent: not granted, so nothing is offered to the browser).
  std::vector<platform::ContextMenuEntry> entries(
      const platform::ContextMenuRequest& request,
      const std::optional<bridge::acl::Scopes>& open_url_scopes) const;

 private:
  std::optional<bridge::acl::Scopes> open_url_scopes(const platform::Webview& webview) const;

  const bridge::acl::AccessPolicy& m_policy;
  services::opener::Programs m_programs;
};

}  // namespace services
