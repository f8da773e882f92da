/*
 * Hands WebKit's context menu to the program's handler as plain data and refills the same menu
 * from the entries it returns. on_context_menu does all of this inside the signal: it collects
 * items and hit target, calls the handler, empties the menu, then appends kept items by index and
 * new items built by command_item. The index works because the request's items and the held engine
 * items are filled in step.
 */
#include "platform/gtk/context_menu.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/gtk/app_impl.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/webview_impl.h"

namespace platform::gtk {

namespace {

// Null and empty addresses both become nullopt, so the handler has a single "no address" case to
// test.
std::optional<std::string> address(const gchar* uri) {
  if (uri == nullptr || *uri == '\0') return std::nullopt;
  return std::string(uri);
}

// The tests are independent, not exclusive: an image inside a link fills both link and image.
ContextMenuTarget target_of(WebKitHitTestResult* hit) {
  ContextMenuTarget target;
  if (webkit_hit_test_result_context_is_link(hit))
    target.link = address(webkit_hit_test_result_get_link_uri(hit));
  if (webkit_hit_test_result_context_is_image(hit))
    target.image = address(webkit_hit_test_result_get_image_uri(hit));
  if (webkit_hit_test_result_context_is_media(hit))
    target.media = address(webkit_hit_test_result_get_media_uri(hit));
  target.editable = webkit_hit_test_result_context_is_editable(hit);
  target.selection = webkit_hit_test_result_context_is_selection(hit);
  return target;
}

// The data is the std::function that command_item attached to the action; it is borrowed here, not
// freed, so the action's data remains its one owner.
void run_command(GSimpleAction*, GVariant*, gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
}

// A menu entry of the program's own: a GAction that the item keeps alive, carrying the
// command until the menu goes.
WebKitContextMenuItem* command_item(CommandItem command) {
  // This local reference goes at the end of the function; from then on the menu item's own
  // reference keeps the action alive.
  auto action =
      GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("quorvane-context-command", nullptr));
  // On the heap because the command runs after this function has returned, when the user picks the
  // item. Only run is moved out of command, so the label is still intact below.
  auto* run = new std::function<void()>(std::move(command.run));
  // Makes the action the owner: the function is deleted when the action is finalized. The signal
  // connection below uses the same pointer without owning it, so it needs no destroy notify.
  g_object_set_data_full(G_OBJECT(action.get()), "quorvane-command", run,
                         [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_signal_connect(action.get(), "activate", G_CALLBACK(run_command), run);
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), command.label.c_str(),
                                                   nullptr);
}

}  // namespace

// A plain lookup from WebKit's stock actions to the platform layer's own names. An action without
// a counterpart becomes Other instead of failing, so its item still reaches the handler and can be
// kept by index. Separators are recognised by the caller and don't come through here.
ContextMenuAction context_menu_action(WebKitContextMenuAction action) {
  using A = ContextMenuAction;
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return A::OpenLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return A::OpenLinkInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return A::DownloadLink;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return A::CopyLinkAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return A::OpenImageInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return A::DownloadImage;
    // Copying an image and copying its address are separate actions; this one is the picture
    // itself, the next its URL.
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return A::CopyImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return A::CopyImageAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW: return A::OpenVideoInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return A::OpenAudioInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK: return A::DownloadVideo;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return A::DownloadAudio;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD: return A::CopyVideoAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD: return A::CopyAudioAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS: return A::MediaControls;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP: return A::MediaLoop;
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN: return A::EnterVideoFullscreen;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY: return A::MediaPlay;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE: return A::MediaPause;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE: return A::MediaMute;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW: return A::OpenFrameInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return A::Back;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return A::Forward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return A::Stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return A::Reload;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return A::Cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return A::Copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return A::Paste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return A::PasteAsPlainText;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return A::Delete;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return A::SelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS: return A::InputMethods;
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return A::UnicodeControls;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return A::InsertEmoji;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return A::SpellingGuess;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return A::NoGuessesFound;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return A::IgnoreSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return A::LearnSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return A::IgnoreGrammar;
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU: return A::FontMenu;
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD: return A::Bold;
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC: return A::Italic;
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE: return A::Underline;
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE: return A::Outline;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return A::InspectElement;
    default: return A::Other;  // NO_ACTION, CUSTOM, and what later versions add
  }
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
  auto* self = static_cast<WebviewImpl*>(data);
  const auto& handler = self->app().core().handlers().context_menu;
  // Without a handler the menu is left untouched and FALSE lets WebKit show it as it is.
  if (!handler) return FALSE;

  ContextMenuRequest request;
  std::vector<GObjectPtr<WebKitContextMenuItem>> engine_items;
  // The list belongs to the menu, so it is walked but not freed.
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    // Held past remove_all, so that the kept ones can go back in.
    engine_items.push_back(GObjectPtr<WebKitContextMenuItem>::retain(item));
    // One entry is added for every engine item, separators and Other included; skipping any would
    // shift the indexes that KeepItem refers to.
    request.items.push_back(
        {webkit_context_menu_item_is_separator(item)
             ? ContextMenuAction::Separator
             : context_menu_action(webkit_context_menu_item_get_stock_action(item))});
  }
  request.target = target_of(hit);
  // Tells the handler whether this view has the developer extras switched on.
  request.developer_tools =
      webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view));

  // The handler runs before the menu is changed and sees only the copied data, not WebKit's
  // objects.
  std::vector<ContextMenuEntry> entries = handler(self->app(), *self, request);
  // Emptying first lets the handler's answer decide order as well as content: an engine item it
  // doesn't name is gone from the menu.
  webkit_context_menu_remove_all(menu);
  for (auto& entry : entries) {
    if (const auto* kept = std::get_if<KeepItem>(&entry)) {
      // An index past the end is skipped silently: with five engine items, 4 is the last that is
      // kept and 5 adds nothing.
      if (kept->index < engine_items.size())
        webkit_context_menu_append(menu, engine_items[kept->index].get());
    } else {
      // The entry is moved so that the command's function is handed on, not copied. The new item
      // starts with a floating reference, which the menu takes over.
      webkit_context_menu_append(menu, command_item(std::get<CommandItem>(std::move(entry))));
    }
  }
  // An empty answer, or one holding only invalid indexes, leaves no items and gives TRUE, which
  // suppresses the menu. A single separator already counts as an item.
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace platform::gtk
