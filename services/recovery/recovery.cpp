#include "services/recovery/recovery.h"

#include <algorithm>
#include <utility>

#include "base/url/url.h"

#include "quorvane_services_embedded.h"

namespace services::recovery {

namespace {

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

// Only a site's address is gone back to: the page never becomes a way to reach another
// scheme (a script address, a local file) by a button press.
bool is_web_address(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

const std::optional<Shown> kNothingShown;

}  // namespace

std::string_view sentence(const Shown& shown) {
  if (shown.cause == Cause::Crashed) return "The page stopped working and could not be reloaded.";
  switch (shown.reason) {
    case platform::LoadFailureReason::NoConnection:
      return "You appear to be offline: there is no network connection.";
    case platform::LoadFailureReason::HostNotFound:
      return "The server could not be found. Check your network connection.";
    case platform::LoadFailureReason::ConnectionRefused: return "The server is not answering right now.";
    case platform::LoadFailureReason::TimedOut: return "The server took too long to answer.";
    case platform::LoadFailureReason::Tls: return "A secure connection to the server could not be made.";
    case platform::LoadFailureReason::Other: break;
  }
  return "The server could not be reached.";
}

std::string page_html(std::string_view product_name, const Shown& shown) {
  std::string html(services::embedded::recovery_page_html_text());
  const bool retries = shown.cause == Cause::LoadFailed;
  replace_all(html, "@@PRODUCT@@", html_escaped(product_name));
  replace_all(html, "@@SENTENCE@@", html_escaped(sentence(shown)));
  replace_all(html, "@@BUTTON@@", retries ? "Try again" : "Reload");
  replace_all(html, "@@RETRY@@", retries ? "yes" : "no");
  replace_all(html, "@@DELAY@@", std::to_string(shown.retry_delay.count()));
  replace_all(html, "@@LONGEST@@", std::to_string(kLongestRetryDelay.count()));
  replace_all(html, "@@TARGET@@", html_escaped(shown.url));
  return html;
}

Recovery::Recovery(std::string product_name, Clock clock,
                   std::function<void(const std::string&)> forget_page)
    : m_product_name(std::move(product_name)),
      m_clock(std::move(clock)),
      m_forget_page(std::move(forget_page)) {}

const std::optional<Shown>& Recovery::shown(const std::string& webview_label) const {
  auto found = m_shown.find(webview_label);
  return found == m_shown.end() ? kNothingShown : found->second;
}

void Recovery::show(platform::App& app, const std::string& webview_label, Shown what) {
  m_shown[webview_label] = std::move(what);
  // Not inside the engine's failure report: the load that failed is still being wound up.
  app.post([&app, webview_label] {
    if (platform::Webview* webview = app.get_webview(webview_label))
      (void)webview->navigate(std::string(kPageUrl));
  });
}

void Recovery::on_load_failed(platform::App& app, platform::Webview& webview,
                              const platform::LoadFailure& failure) {
  // The shell's own page cannot fail for the network; anything else there is no site's.
  if (!is_web_address(failure.url)) return;
  // Shown again before any page of the site came back: the site answers the probe but its
  // pages fail, and trying every second would go on for ever.
  const int in_a_row = ++m_failures_in_a_row[webview.label()];
  auto delay = kFirstRetryDelay;
  for (int i = 1; i < in_a_row && delay < kLongestRetryDelay; ++i) delay *= 2;
  show(app, webview.label(),
       {Cause::LoadFailed, failure.reason, failure.url, std::min(delay, kLongestRetryDelay)});
}

void Recovery::on_page_load(platform::Webview& webview) {
  if (webview.url().starts_with(kPageUrl)) return;
  m_failures_in_a_row.erase(webview.label());
}

void Recovery::on_network_changed(platform::App& app) {
  for (const auto& [label, what] : m_shown) {
    if (!what || what->cause != Cause::LoadFailed) continue;
    platform::Webview* webview = app.get_webview(label);
    // Only the page itself: its "online" listener tries at once and starts its waits over.
    if (webview && webview->url().starts_with(kPageUrl))
      (void)webview->evaluate_script("window.dispatchEvent(new Event('online'));");
  }
}

void Recovery::on_web_content_ended(platform::App& app, platform::Webview& webview,
                                    const platform::WebContentEnded&) {
  const std::string& label = webview.label();
  if (m_forget_page) m_forget_page(label);
  std::string url = webview.url();
  // The shell's page died itself: it goes back to where it was going.
  if (const auto& current = shown(label); current && url == kPageUrl) url = current->url;
  if (!is_web_address(url)) return;

  const auto now = m_clock();
  auto last = m_last_crash_reload.find(label);
  if (last != m_last_crash_reload.end() && now - last->second < kCrashWindow) {
    // Reloading again would likely crash again: the user decides.
    m_last_crash_reload.erase(last);
    show(app, label, {Cause::Crashed, platform::LoadFailureReason::Other, url});
    return;
  }
  m_last_crash_reload[label] = now;
  app.post([&app, label, url] {
    if (platform::Webview* view = app.get_webview(label)) (void)view->navigate(url);
  });
}

namespace {

// A root-relative address taken while the page shows (a tray section sets the location to its
// path) names that path on the site: the page then goes back there.
std::optional<std::string> target_for(const Shown& shown, std::string_view request_url) {
  if (!request_url.starts_with(kPageUrl)) return std::nullopt;
  if (request_url == kPageUrl) return shown.url;
  auto site = base::url::Url::parse(shown.url);
  if (!site.has_value()) return std::nullopt;
  auto target = base::url::Url::parse(request_url.substr(kPageUrl.size() - 1), &site.value());
  if (!target.has_value() || target.value().origin() != site.value().origin()) return std::nullopt;
  return target.value().href();
}

}  // namespace

platform::SchemeResponse Recovery::answer(const platform::SchemeRequest& request) const {
  const auto& current = shown(request.webview_label);
  std::optional<std::string> target = current ? target_for(*current, request.url) : std::nullopt;
  if (!target) {
    std::string text = "nothing to show here";
    return {404, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
  }
  Shown what = *current;
  what.url = std::move(*target);
  std::string html = page_html(m_product_name, what);
  return {200,
          {{"Content-Type", "text/html; charset=utf-8"},
           // Its own inline style and script, and the probe of the one address it goes back
           // to; nothing else loads or runs.
           {"Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
            "connect-src http: https:; base-uri 'none'; form-action 'none'"},
           {"Cache-Control", "no-store"}},
          std::move(html)};
}

}  // namespace services::recovery
