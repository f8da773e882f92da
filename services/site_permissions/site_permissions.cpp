#include "services/site_permissions/site_permissions.h"

#include <algorithm>
#include <optional>

#include "base/url/url.h"

namespace services {

namespace {

std::string what_is_asked(platform::PermissionKind kind) {
  using K = platform::PermissionKind;
  switch (kind) {
    case K::Notifications: return "show notifications";
    case K::Geolocation: return "know your location";
    case K::Camera: return "use your camera";
    case K::Microphone: return "use your microphone";
    case K::CameraAndMicrophone: return "use your camera and microphone";
    case K::ScreenSharing: return "share your screen";
    case K::PointerLock: return "hide and lock your pointer";
    case K::ProtectedMedia: return "play protected media";
    case K::DeviceList: return "see the names of your cameras and microphones";
    case K::StorageAccess: return "use its cookies and data here";
    case K::Clipboard: return "read your clipboard";
    case K::Other: break;
  }
  return "use a feature of your computer";
}

// scheme://host[:port]: the origin as the engine writes it, for any scheme with a host (the
// URL standard calls the origins of schemes it does not know opaque; the engine does not).
std::optional<std::string> origin_text(const std::string& url) {
  auto parsed = base::url::Url::parse(url);
  if (!parsed.has_value() || parsed.value().hostname().empty()) return std::nullopt;
  return std::string(parsed.value().scheme()) + "://" + parsed.value().host();
}

}  // namespace

SitePermissions::SitePermissions(const std::vector<std::string>& site_patterns) {
  for (const std::string& text : site_patterns) {
    auto pattern = base::url_pattern::UrlPattern::parse(text);
    if (!pattern.has_value()) continue;
    m_patterns.push_back(
        std::make_shared<const base::url_pattern::UrlPattern>(std::move(pattern).value()));
    // "scheme://host[:port]/*" with no wildcard before the path names one origin.
    const std::string::size_type scheme_end = text.find("://");
    if (scheme_end == std::string::npos || !text.ends_with("/*")) continue;
    const std::string prefix = text.substr(0, text.size() - 2);
    if (prefix.find_first_of("*?(){}\\", scheme_end + 3) != std::string::npos) continue;
    if (auto origin = origin_text(prefix + "/")) m_exact_origins.push_back(*origin);
  }
}

bool SitePermissions::is_site(const std::string& url) const {
  auto parsed = base::url::Url::parse(url);
  if (!parsed.has_value()) return false;
  for (const auto& pattern : m_patterns)
    if (pattern->test(parsed.value())) return true;
  return false;
}

std::string SitePermissions::question(const std::string& host, platform::PermissionKind kind) {
  return host + " wants to " + what_is_asked(kind);
}

platform::PermissionDecision SitePermissions::decide(const platform::PermissionRequest& request) const {
  using Decision = platform::PermissionDecision;
  if (!is_site(request.page_url)) return {Decision::Kind::Deny, {}};
  auto url = base::url::Url::parse(request.page_url);
  const std::string origin = origin_text(request.page_url).value_or("");
  if (request.kind == platform::PermissionKind::Notifications) {
    // The origins granted beforehand never ask: a request under one of them comes from a
    // frame of another origin. A preview's page asks for itself.
    const bool granted_before =
        std::find(m_exact_origins.begin(), m_exact_origins.end(), origin) != m_exact_origins.end();
    return {granted_before ? Decision::Kind::Deny : Decision::Kind::Allow, {}};
  }
  if (request.kind == platform::PermissionKind::DeviceList) {
    // The names come with a camera or microphone the user let the site have, as in browsers;
    // never a question of their own.
    for (auto kind : {platform::PermissionKind::Camera, platform::PermissionKind::Microphone,
                      platform::PermissionKind::CameraAndMicrophone})
      if (auto found = m_answers.find({origin, kind}); found != m_answers.end() && found->second)
        return {Decision::Kind::Allow, {}};
    return {Decision::Kind::Deny, {}};
  }
  if (auto found = m_answers.find({origin, request.kind}); found != m_answers.end())
    return {found->second ? Decision::Kind::Allow : Decision::Kind::Deny, {}};
  return {Decision::Kind::Ask, question(std::string(url.value().hostname()), request.kind)};
}

void SitePermissions::answered(const platform::PermissionRequest& request, bool allowed) {
  if (!is_site(request.page_url)) return;
  m_answers[{origin_text(request.page_url).value_or(""), request.kind}] = allowed;
}

}  // namespace services
