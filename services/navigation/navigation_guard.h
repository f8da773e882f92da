#pragma once

// The web view's answer to navigations into the program's own schemes: refused, in every
// frame, whoever asks. The content scheme's origin is local to the access policy, which grants
// it everything, and the bridge's scheme answers commands; neither is a place a page may send
// a window or a frame to. Navigations anywhere else proceed.

#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace services::navigation {

class NavigationGuard final : public platform::ServiceModule {
 public:
  // Schemes in lower case, without ":".
  explicit NavigationGuard(std::vector<std::string> refused_schemes);

  std::string_view name() const override { return "navigation-guard"; }
  platform::NavigationDecision on_navigation(const platform::Webview&, std::string_view url) override;

 private:
  std::vector<std::string> m_refused;
};

// The scheme of `url` in lower case, as the URL parser reads it after trimming; empty when
// `url` has none.
std::string scheme_of(std::string_view url);

}  // namespace services::navigation
