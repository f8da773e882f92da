#pragma once

// What the window shows when the site cannot be reached or its page's content process dies:
// the shell's own small page instead of the engine's error page or a blank view.
//
// The page lives on a scheme of the shell's own that the access policy grants nothing, so
// neither the site's grants nor the content scheme's reach it; it works without the bridge.
// It knows only the address it goes back to, which the shell holds per web view and writes
// into it, never taken from the page's own address.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace services::recovery {

// The scheme of the shell's page and the one address it is shown at.
inline constexpr std::string_view kScheme = "quorvane-offline";
inline constexpr std::string_view kPageUrl = "quorvane-offline://localhost/";

// Within this time after a reload for a crash, a second crash shows the page instead.
inline constexpr std::chrono::seconds kCrashWindow{30};

// The page's first wait before it tries again by itself, doubled each time it is shown again
// for the same site with no page of the site shown in between (the site answers the page's
// probe but its pages still fail), and its longest wait: a user whose network is back waits
// at most this long, and the system's word that the network changed cuts it short.
inline constexpr std::chrono::milliseconds kFirstRetryDelay{1000};
inline constexpr std::chrono::milliseconds kLongestRetryDelay{10000};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Why the page is shown, and so what it says and whether it retries by itself.
enum class Cause { LoadFailed, Crashed };

struct Shown {
  Cause cause = Cause::LoadFailed;
  platform::LoadFailureReason reason = platform::LoadFailureReason::Other;
  std::string url;  // where "Try again" / "Reload" go
  // The page's first wait before it tries again by itself.
  std::chrono::milliseconds retry_delay = kFirstRetryDelay;
};

class Recovery {
 public:
  // `forget_page` releases what the program held for a web view's page that died.
  Recovery(std::string product_name, Clock clock,
           std::function<void(const std::string& webview_label)> forget_page);

  // For Handlers::load_failed, web_content_ended.
  void on_load_failed(platform::App& app, platform::Webview& webview,
                      const platform::LoadFailure& failure);
  void on_web_content_ended(platform::App& app, platform::Webview& webview,
                            const platform::WebContentEnded& ended);
  // For Handlers::page_load: a page of the site shown again ends the back-off.
  void on_page_load(platform::Webview& webview);
  // For Handlers::network_changed: a page that waits to try again tries at once.
  void on_network_changed(platform::App& app);

  // The scheme's handler: the page for the web view that made the request.
  platform::SchemeResponse answer(const platform::SchemeRequest& request) const;

  const std::optional<Shown>& shown(const std::string& webview_label) const;

 private:
  void show(platform::App& app, const std::string& webview_label, Shown what);

  std::string m_product_name;
  Clock m_clock;
  std::function<void(const std::string&)> m_forget_page;
  std::map<std::string, std::optional<Shown>> m_shown;
  std::map<std::string, std::chrono::steady_clock::time_point> m_last_crash_reload;
  // Per web view, how often in a row the page was shown for a failed load.
  std::map<std::string, int> m_failures_in_a_row;
};

// The one plain sentence the page says for `shown`.
std::string_view sentence(const Shown& shown);

// The page's HTML for `shown`.
std::string page_html(std::string_view product_name, const Shown& shown);

}  // namespace services::recovery
