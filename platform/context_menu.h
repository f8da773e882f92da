#pragma once

// The web view's own context menu as data: the backend reports the entries the engine would
// show, by what they do, and the program answers with the menu to show instead. Which entries
// stay is the program's rule, so every engine's menu follows the same one.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// What an entry of the engine's menu does. Anything the engine offers that is none of these
// (an entry of its own making, one added in a later engine version) is Other.
enum class ContextMenuAction {
  Separator,
  // Links.
  OpenLink,
  OpenLinkInNewWindow,
  DownloadLink,
  CopyLinkAddress,
  // Images.
  OpenImageInNewWindow,
  DownloadImage,
  CopyImage,
  CopyImageAddress,
  // Video and audio.
  OpenVideoInNewWindow,
  OpenAudioInNewWindow,
  DownloadVideo,
  DownloadAudio,
  CopyVideoAddress,
  CopyAudioAddress,
  MediaControls,
  MediaLoop,
  EnterVideoFullscreen,
  MediaPlay,
  MediaPause,
  MediaMute,
  // Frames.
  OpenFrameInNewWindow,
  // Navigation.
  Back,
  Forward,
  Stop,
  Reload,
  // Editing and the selection.
  Cut,
  Copy,
  Paste,
  PasteAsPlainText,
  Delete,
  SelectAll,
  InputMethods,
  UnicodeControls,
  InsertEmoji,
  SpellingGuess,
  NoGuessesFound,
  IgnoreSpelling,
  LearnSpelling,
  IgnoreGrammar,
  FontMenu,
  Bold,
  Italic,
  Underline,
  Outline,
  // Developer tools.
  InspectElement,
  Other,
};

// The action's name as written above, for records and test output.
std::string_view name_of(ContextMenuAction action);

struct ContextMenuItem {
  ContextMenuAction action = ContextMenuAction::Other;
  bool operator==(const ContextMenuItem&) const = default;
};

// What is under the pointer. Addresses are absolute, as the engine resolved them.
struct ContextMenuTarget {
  std::optional<std::string> link;
  std::optional<std::string> image;
  std::optional<std::string> media;  // video or audio
  bool editable = false;
  bool selection = false;
  bool operator==(const ContextMenuTarget&) const = default;
};

struct ContextMenuRequest {
  std::vector<ContextMenuItem> items;  // in the engine's order
  ContextMenuTarget target;
  bool developer_tools = false;  // the window's options turn them on
};

// An entry of the menu to show: one of the engine's entries, by its index in the request (it
// keeps doing what the engine does), or one of the program's own, run on the main thread
// when the user picks it.
struct KeepItem {
  explicit KeepItem(std::size_t at = 0) : index(at) {}
  std::size_t index = 0;
  bool operator==(const KeepItem&) const = default;
};
struct CommandItem {
  std::string label;
  std::function<void()> run;
};
// The menu to show, in order; an empty one shows no menu at all.
using ContextMenuEntry = std::variant<KeepItem, CommandItem>;

}  // namespace platform
