/*
 * Turns a menu action into fixed text through a single switch, with no state, allocation or
 * failure path, so it can be called from any thread and at any time.
 */
#include "platform/context_menu.h"

namespace platform {

// The returned view points at a string literal, which lives as long as the program, so callers may
// keep it without copying. The texts are spelled exactly as the enumerators, so renaming one in
// the header means changing both halves of its case here.
std::string_view name_of(ContextMenuAction action) {
  // There is no default label on purpose of coverage: each enumerator has its own case, and
  // compilers that check switches over enums can then warn when a new one is added without a name.
  switch (action) {
    case ContextMenuAction::Separator: return "Separator";
    case ContextMenuAction::OpenLink: return "OpenLink";
    case ContextMenuAction::OpenLinkInNewWindow: return "OpenLinkInNewWindow";
    case ContextMenuAction::DownloadLink: return "DownloadLink";
    case ContextMenuAction::CopyLinkAddress: return "CopyLinkAddress";
    case ContextMenuAction::OpenImageInNewWindow: return "OpenImageInNewWindow";
    case ContextMenuAction::DownloadImage: return "DownloadImage";
    case ContextMenuAction::CopyImage: return "CopyImage";
    case ContextMenuAction::CopyImageAddress: return "CopyImageAddress";
    case ContextMenuAction::OpenVideoInNewWindow: return "OpenVideoInNewWindow";
    case ContextMenuAction::OpenAudioInNewWindow: return "OpenAudioInNewWindow";
    case ContextMenuAction::DownloadVideo: return "DownloadVideo";
    case ContextMenuAction::DownloadAudio: return "DownloadAudio";
    case ContextMenuAction::CopyVideoAddress: return "CopyVideoAddress";
    case ContextMenuAction::CopyAudioAddress: return "CopyAudioAddress";
    case ContextMenuAction::MediaControls: return "MediaControls";
    case ContextMenuAction::MediaLoop: return "MediaLoop";
    case ContextMenuAction::EnterVideoFullscreen: return "EnterVideoFullscreen";
    case ContextMenuAction::MediaPlay: return "MediaPlay";
    case ContextMenuAction::MediaPause: return "MediaPause";
    case ContextMenuAction::MediaMute: return "MediaMute";
    case ContextMenuAction::OpenFrameInNewWindow: return "OpenFrameInNewWindow";
    case ContextMenuAction::Back: return "Back";
    case ContextMenuAction::Forward: return "Forward";
    case ContextMenuAction::Stop: return "Stop";
    case ContextMenuAction::Reload: return "Reload";
    case ContextMenuAction::Cut: return "Cut";
    case ContextMenuAction::Copy: return "Copy";
    case ContextMenuAction::Paste: return "Paste";
    case ContextMenuAction::PasteAsPlainText: return "PasteAsPlainText";
    case ContextMenuAction::Delete: return "Delete";
    case ContextMenuAction::SelectAll: return "SelectAll";
    case ContextMenuAction::InputMethods: return "InputMethods";
    case ContextMenuAction::UnicodeControls: return "UnicodeControls";
    case ContextMenuAction::InsertEmoji: return "InsertEmoji";
    case ContextMenuAction::SpellingGuess: return "SpellingGuess";
    case ContextMenuAction::NoGuessesFound: return "NoGuessesFound";
    case ContextMenuAction::IgnoreSpelling: return "IgnoreSpelling";
    case ContextMenuAction::LearnSpelling: return "LearnSpelling";
    case ContextMenuAction::IgnoreGrammar: return "IgnoreGrammar";
    case ContextMenuAction::FontMenu: return "FontMenu";
    case ContextMenuAction::Bold: return "Bold";
    case ContextMenuAction::Italic: return "Italic";
    case ContextMenuAction::Underline: return "Underline";
    case ContextMenuAction::Outline: return "Outline";
    case ContextMenuAction::InspectElement: return "InspectElement";
    // Shares its text with the fallback below, so the name alone does not tell this enumerator
    // from a value outside the list.
    case ContextMenuAction::Other: return "Other";
  }
  // Reached only by a value that matches no case, such as static_cast<ContextMenuAction>(1000),
  // which the language allows for an enum class. Without this return, such a value would run off
  // the end of a non-void function, which is undefined behaviour.
  return "Other";
}

}  // namespace platform
