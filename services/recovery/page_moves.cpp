#include "services/recovery/page_moves.h"

#include "services/recovery/recovery.h"

namespace services::recovery {

void PageMoves::register_with(platform::AppBuilder& builder) {
  builder.on_ready([this](platform::App& app) { m_app = &app; });
  builder.register_message_handler(std::string(kMovesHandler),
                                   [this](platform::ScriptMessage message) { handle(message); });
}

void PageMoves::handle(const platform::ScriptMessage& message) const {
  // Any other page may post here too: only the shell's page, in its main frame, is heard.
  if (!m_app || message.frame_url || !message.page_url.starts_with(kPageUrl)) return;
  platform::Window* window = m_app->get_window(message.webview_label);
  if (!window) return;
  if (message.body == kDragRequest) (void)window->start_dragging();
}

}  // namespace services::recovery
