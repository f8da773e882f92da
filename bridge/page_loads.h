#pragma once

// Which page load each web view shows. A page load ends when the main frame commits the next
// document (a navigation, a reload), when its content process dies and when its window goes.
// What a call started (a listener, an image being decoded, a reply still on its way) belongs
// to the page load that made the call, and must never reach the one shown afterwards.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace bridge {

using PageLoadId = std::uint64_t;

// The error of a call whose page was replaced while it was on its way, when what it made
// has nowhere to go.
inline constexpr std::string_view kPageGoneText = "the page that made this call is no longer shown";

// Thread-safe.
class PageLoads {
 public:
  // The page load the web view shows now (0 before its first one has ended).
  PageLoadId current(std::string_view webview_label) const {
    std::lock_guard lock(m_lock);
    auto found = m_current.find(webview_label);
    return found == m_current.end() ? 0 : found->second;
  }
  // Ends the web view's page load; what is shown from now on is the next one.
  PageLoadId end(std::string_view webview_label) {
    std::lock_guard lock(m_lock);
    auto found = m_current.find(webview_label);
    if (found == m_current.end()) found = m_current.emplace(std::string(webview_label), 0).first;
    return ++found->second;
  }

 private:
  mutable std::mutex m_lock;
  std::map<std::string, PageLoadId, std::less<>> m_current;
};

}  // namespace bridge
