#include "services/context_menu/context_menu.h"

#include <utility>

#include "base/url/url.h"

namespace services {

namespace {

using platform::ContextMenuAction;

enum class Fate { Keep, Drop, OpenInBrowser };

// Deny by default: an entry the rule does not know (the engine's own, a later version's) is
// no promise that it works in a program that opens one window and downloads nothing.
Fate fate_of(ContextMenuAction action, bool developer_tools) {
  switch (action) {
    case ContextMenuAction::OpenLinkInNewWindow:
    case ContextMenuAction::OpenImageInNewWindow:
    case ContextMenuAction::OpenVideoInNewWindow:
    case ContextMenuAction::OpenAudioInNewWindow: return Fate::OpenInBrowser;
    case ContextMenuAction::DownloadLink:
    case ContextMenuAction::DownloadImage:
    case ContextMenuAction::DownloadVideo:
    case ContextMenuAction::DownloadAudio:
    // The hit test names no frame address, and a frame has no "open in browser" of its own.
    case ContextMenuAction::OpenFrameInNewWindow:
    case ContextMenuAction::Other: return Fate::Drop;
    case ContextMenuAction::InspectElement: return developer_tools ? Fate::Keep : Fate::Drop;
    case ContextMenuAction::Separator:
    case ContextMenuAction::OpenLink:
    case ContextMenuAction::CopyLinkAddress:
    case ContextMenuAction::CopyImage:
    case ContextMenuAction::CopyImageAddress:
    case ContextMenuAction::CopyVideoAddress:
    case ContextMenuAction::CopyAudioAddress:
    case ContextMenuAction::MediaControls:
    case ContextMenuAction::MediaLoop:
    case ContextMenuAction::EnterVideoFullscreen:
    case ContextMenuAction::MediaPlay:
    case ContextMenuAction::MediaPause:
    case ContextMenuAction::MediaMute:
    case ContextMenuAction::Back:
    case ContextMenuAction::Forward:
    case ContextMenuAction::Stop:
    case ContextMenuAction::Reload:
    case ContextMenuAction::Cut:
    case ContextMenuAction::Copy:
    case ContextMenuAction::Paste:
    case ContextMenuAction::PasteAsPlainText:
    case ContextMenuAction::Delete:
    case ContextMenuAction::SelectAll:
    case ContextMenuAction::InputMethods:
    case ContextMenuAction::UnicodeControls:
    case ContextMenuAction::InsertEmoji:
    case ContextMenuAction::SpellingGuess:
    case ContextMenuAction::NoGuessesFound:
    case ContextMenuAction::IgnoreSpelling:
    case ContextMenuAction::LearnSpelling:
    case ContextMenuAction::IgnoreGrammar:
    case ContextMenuAction::FontMenu:
    case ContextMenuAction::Bold:
    case ContextMenuAction::Italic:
    case ContextMenuAction::Underline:
    case ContextMenuAction::Outline: return Fate::Keep;
  }
  return Fate::Drop;
}

// The address an "in new window" entry would have opened, and what the browser entry is called.
std::pair<const std::optional<std::string>*, std::string_view> browser_target(
    ContextMenuAction action, const platform::ContextMenuTarget& target) {
  switch (action) {
    case ContextMenuAction::OpenLinkInNewWindow: return {&target.link, kOpenLinkInBrowser};
    case ContextMenuAction::OpenImageInNewWindow: return {&target.image, kOpenImageInBrowser};
    case ContextMenuAction::OpenVideoInNewWindow: return {&target.media, kOpenVideoInBrowser};
    default: return {&target.media, kOpenAudioInBrowser};
  }
}

bool is_separator(const platform::ContextMenuRequest& request, const platform::ContextMenuEntry& entry) {
  const auto* kept = std::get_if<platform::KeepItem>(&entry);
  return kept != nullptr && request.items[kept->index].action == ContextMenuAction::Separator;
}

// Separators only between entries: none first, none last, never two in a row, however many
// entries between them went.
std::vector<platform::ContextMenuEntry> tidy(const platform::ContextMenuRequest& request,
                                             std::vector<platform::ContextMenuEntry> entries) {
  std::vector<platform::ContextMenuEntry> tidied;
  std::optional<platform::ContextMenuEntry> separator;  // waits for an entry after it
  for (auto& entry : entries) {
    if (is_separator(request, entry)) {
      if (!tidied.empty() && !separator) separator = std::move(entry);
      continue;
    }
    if (separator) tidied.push_back(*std::exchange(separator, std::nullopt));
    tidied.push_back(std::move(entry));
  }
  return tidied;
}

}  // namespace

ContextMenuRule::ContextMenuRule(const bridge::acl::AccessPolicy& policy,
                                 services::opener::Programs programs)
    : m_policy(policy), m_programs(std::move(programs)) {}

std::optional<bridge::acl::Scopes> ContextMenuRule::open_url_scopes(
    const platform::Webview& webview) const {
  auto page = base::url::Url::parse(webview.url());
  if (!page.has_value()) return std::nullopt;
  const bridge::acl::CallOrigin origin = m_policy.call_origin(page.value());
  return m_policy.check(
      {services::opener::kOpenUrlIdentifier, webview.window_label(), webview.label(), origin});
}

std::vector<platform::ContextMenuEntry> ContextMenuRule::operator()(
    platform::App&, platform::Webview& webview, const platform::ContextMenuRequest& request) const {
  return entries(request, open_url_scopes(webview));
}

std::vector<platform::ContextMenuEntry> ContextMenuRule::entries(
    const platform::ContextMenuRequest& request,
    const std::optional<bridge::acl::Scopes>& open_url_scopes) const {
  std::vector<platform::ContextMenuEntry> entries;
  for (std::size_t index = 0; index < request.items.size(); ++index) {
    const ContextMenuAction action = request.items[index].action;
    switch (fate_of(action, request.developer_tools)) {
      case Fate::Keep: entries.emplace_back(std::in_place_type<platform::KeepItem>, index); break;
      case Fate::Drop: break;
      case Fate::OpenInBrowser: {
        auto [address, label] = browser_target(action, request.target);
        // Offered only where open_url would open it: an entry that the check would refuse
        // would do nothing, silently.
        if (!address->has_value() || !open_url_scopes) break;
        auto admitted = services::opener::admit(*open_url_scopes, **address, std::nullopt);
        if (!admitted.has_value()) break;
        entries.push_back(
            platform::CommandItem{std::string(label),
                                  [programs = m_programs, url = std::move(admitted).value()] {
                                    // Nobody to tell: as on the link-click path, a failed start reaches
                                    // no one.
                                    (void)services::opener::open_detached(programs, url, std::nullopt);
                                  }});
        break;
      }
    }
  }
  return tidy(request, std::move(entries));
}

}  // namespace services
