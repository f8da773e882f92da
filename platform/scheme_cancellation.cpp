#include <utility>

#include "platform/webview.h"

namespace platform {

bool SchemeCancellation::is_cancelled() const {
  std::lock_guard lock(m_mutex);
  return m_cancelled;
}

void SchemeCancellation::on_cancel(std::function<void()> listener) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_cancelled) {
      m_listeners.push_back(std::move(listener));
      return;
    }
  }
  listener();
}

void SchemeCancellation::cancel() {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(m_mutex);
    if (m_cancelled) return;
    m_cancelled = true;
    listeners.swap(m_listeners);
  }
  // Outside the lock: a listener may ask whether the request is cancelled.
  for (auto& listener : listeners) listener();
}

}  // namespace platform
