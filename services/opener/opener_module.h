#pragma once

// The link-opening service, registered with the builder at start-up under the module name
// "opener". For now it is the registration alone: the link-click page script and the
// open_url command arrive with the link-opening work, and until then the module adds
// nothing to any page.

#include <string_view>

#include "platform/app.h"

namespace services::opener {

inline constexpr std::string_view kModuleName = "opener";

// Off: the module contributes no page script, only its command.
enum class LinkClickHandling { Off, On };

class OpenerModule : public platform::ServiceModule {
 public:
  explicit OpenerModule(LinkClickHandling link_clicks) : m_link_clicks(link_clicks) {}

  std::string_view name() const override;
  LinkClickHandling link_click_handling() const { return m_link_clicks; }

 private:
  LinkClickHandling m_link_clicks;
};

}  // namespace services::opener
