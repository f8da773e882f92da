/*
 * Builds the default application menu bar as plain data for the platform layer. app_menu_source
 * takes the names and About details from the configuration, and default_menu_bar assembles the
 * submenus through Builder, which draws an id for each item and derives its label from
 * standard_item_text and shown_label. Ids come from a shared MenuIds sequence, so the order of the
 * calls decides which id an item gets. A shortcut that does not parse ends the build with its
 * error message.
 */
#include "config/app_menu.h"

#include <utility>

#include "config/context.h"
#include "platform/accelerator.h"

namespace config {
namespace {

using platform::PredefinedAction;

// Text of nothing but whitespace gives an empty view; the early return also keeps npos out of the
// arithmetic below.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Holds references only, so the source and the id sequence must outlive it.
struct Builder {
  const AppMenuSource& source;
  MenuIds& ids;

  // The id is drawn before the shortcut is parsed, so a failed item has already used one up.
  base::Result<platform::MenuEntry, std::string> item(
      PredefinedAction action, std::optional<std::string_view> shortcut = std::nullopt,
      std::optional<platform::AboutMetadata> about = std::nullopt) {
    platform::PredefinedItem made{ids.next(), action,
                                  shown_label(standard_item_text(action, source.reported_name)),
                                  std::nullopt, std::move(about)};
    if (shortcut) {
      auto parsed = platform::parse_accelerator(*shortcut);
      if (!parsed.has_value()) return base::Unexpected{std::move(parsed).error().message};
      made.accelerator = parsed.value();
    }
    return platform::MenuEntry{std::move(made)};
  }

  // Draws no id, so adding or removing a separator does not shift the ids of later items.
  platform::MenuEntry separator() { return platform::Separator{}; }

  platform::Submenu submenu(std::string id, std::string title,
                            std::vector<platform::MenuEntry> entries) {
    return platform::Submenu{std::move(id), std::move(title), true, std::move(entries)};
  }

  platform::AboutMetadata about() const {
    platform::AboutMetadata data;
    data.name = source.app_name;
    data.version = source.version;
    // The single publisher becomes a list of one author; without a publisher, authors is left
    // unset.
    if (source.publisher) data.authors = std::vector<std::string>{*source.publisher};
    data.copyright = source.copyright;
    return data;
  }
};

}  // namespace

// Every caller gets the same object, created on the first call, so menus built at different times
// draw from one sequence.
MenuIds& process_menu_ids() {
  static MenuIds ids;
  return ids;
}

// The product name fills two fields: app_name, for the menu title and About data, and
// reported_name, for labels such as "Quit <name>".
AppMenuSource app_menu_source(const AppContext& context) {
  const ConfigurationRecord& record = context.configuration();
  return AppMenuSource{record.product_name, record.version, record.product_name, record.bundle.publisher,
                       record.bundle.copyright};
}

std::string standard_item_text(PredefinedAction action, std::string_view reported_name) {
  auto named = [&](std::string_view word) {
    // Trimming drops the space left behind by an empty name: "Quit " becomes "Quit".
    return std::string(trim(std::string(word) + " " + std::string(reported_name)));
  };
  switch (action) {
    case PredefinedAction::About: return named("About");
    case PredefinedAction::Services: return "Services";
    case PredefinedAction::Hide: return named("Hide");
    case PredefinedAction::HideOthers: return "Hide Others";
    case PredefinedAction::Quit: return named("Quit");
    case PredefinedAction::CloseWindow: return "C&lose Window";
    case PredefinedAction::Undo: return "Undo";
    case PredefinedAction::Redo: return "Redo";
    case PredefinedAction::Cut: return "Cu&t";
    case PredefinedAction::Copy: return "&Copy";
    case PredefinedAction::Paste: return "&Paste";
    case PredefinedAction::SelectAll: return "Select &All";
    case PredefinedAction::Fullscreen: return "Toggle Full Screen";
    case PredefinedAction::Minimize: return "&Minimize";
    case PredefinedAction::Maximize: return "Zoom";
  }
  return {};
}

// Drops the "&" markers of the stored texts: "C&lose Window" is shown as "Close Window". A doubled
// "&&" stands for one literal "&", and a lone "&" at the end disappears.
std::string shown_label(std::string_view stored_text) {
  std::string out;
  for (std::size_t i = 0; i < stored_text.size(); ++i) {
    if (stored_text[i] != '&') {
      out += stored_text[i];
    } else if (i + 1 < stored_text.size() && stored_text[i + 1] == '&') {
      out += '&';
      // Steps over the second "&" of the pair, which would otherwise be read as a marker of its
      // own.
      ++i;
    }
  }
  return out;
}

base::Result<platform::MenuBar, std::string> default_menu_bar(const AppMenuSource& source,
                                                              MenuIds& ids) {
  Builder b{source, ids};
  // The order of building is the order of the ids: About data, Window, Help, the application
  // menu, File, Edit, View.
  platform::AboutMetadata about = b.about();

  // A braced list is evaluated from left to right, so within a menu the ids follow the items as
  // listed: here Minimize, Maximize, then CloseWindow. The menu itself has a fixed id and draws
  // none.
  platform::Submenu window =
      b.submenu(std::string(kWindowMenuId), "Window",
                {QUORVANE_TRY(b.item(PredefinedAction::Minimize, "Command+M")),
                 QUORVANE_TRY(b.item(PredefinedAction::Maximize)), b.separator(),
                 QUORVANE_TRY(b.item(PredefinedAction::CloseWindow, "Command+W"))});
  platform::Submenu help = b.submenu(std::string(kHelpMenuId), "Help", {});

  // Drawn in a statement of its own because the evaluation order of function arguments is
  // unspecified; inside the call below, the menu's id could come after those of its items. File,
  // Edit and View do the same.
  std::string application_id = ids.next();
  platform::Submenu application =
      b.submenu(std::move(application_id), source.app_name,
                {QUORVANE_TRY(b.item(PredefinedAction::About, std::nullopt, std::move(about))),
                 b.separator(), QUORVANE_TRY(b.item(PredefinedAction::Services)), b.separator(),
                 QUORVANE_TRY(b.item(PredefinedAction::Hide, "Command+H")),
                 QUORVANE_TRY(b.item(PredefinedAction::HideOthers, "Command+Alt+H")), b.separator(),
                 QUORVANE_TRY(b.item(PredefinedAction::Quit, "Command+Q"))});

  std::string file_id = ids.next();
  // Close Window is also in the Window menu with the same shortcut; the two are separate items
  // with separate ids.
  platform::Submenu file = b.submenu(std::move(file_id), "File",
                                     {QUORVANE_TRY(b.item(PredefinedAction::CloseWindow, "Command+W"))});

  std::string edit_id = ids.next();
  platform::Submenu edit =
      b.submenu(std::move(edit_id), "Edit",
                {QUORVANE_TRY(b.item(PredefinedAction::Undo, "Command+Z")),
                 QUORVANE_TRY(b.item(PredefinedAction::Redo, "Command+Shift+Z")), b.separator(),
                 QUORVANE_TRY(b.item(PredefinedAction::Cut, "Command+X")),
                 QUORVANE_TRY(b.item(PredefinedAction::Copy, "Command+C")),
                 QUORVANE_TRY(b.item(PredefinedAction::Paste, "Command+V")),
                 QUORVANE_TRY(b.item(PredefinedAction::SelectAll, "Command+A"))});

  std::string view_id = ids.next();
  platform::Submenu view =
      b.submenu(std::move(view_id), "View",
                {QUORVANE_TRY(b.item(PredefinedAction::Fullscreen, "Control+Command+F"))});

  platform::MenuBar bar;
  // The bar's own id is the last one drawn. A full build uses 21: 3 for Window, 6 for the
  // application menu, 2 for File, 7 for Edit, 2 for View and this one.
  bar.menu.id = ids.next();
  // The order on screen is set here, apart from the order of building: Window is built first but
  // shown fifth.
  bar.menu.entries = {std::move(application), std::move(file),   std::move(edit),
                      std::move(view),        std::move(window), std::move(help)};
  // These must equal the ids given to the two submenus above, since they are how the bar refers to
  // them.
  bar.window_menu_id = std::string(kWindowMenuId);
  bar.help_menu_id = std::string(kHelpMenuId);
  return bar;
}

}  // namespace config
