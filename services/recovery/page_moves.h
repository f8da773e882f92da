#pragma once

// The window move that the shell's own page (its offline and crash page) asks for: dragging
// the window by the page's background, as the site's drag regions do. The page has no bridge
// (the access policy grants its address nothing), so it posts to a message handler of its
// own, which takes only this request, only from that page.

#include <string>
#include <string_view>

#include "platform/app.h"

namespace services::recovery {

inline constexpr std::string_view kMovesHandler = "quorvaneShellPage";
inline constexpr std::string_view kDragRequest = "drag";

class PageMoves {
 public:
  // Registers the handler; the application is known from the ready event on.
  void register_with(platform::AppBuilder& builder);
  void handle(const platform::ScriptMessage& message) const;

 private:
  platform::App* m_app = nullptr;
};

}  // namespace services::recovery
