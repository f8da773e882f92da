#pragma once

// Tray icons that a page builds at run time, beside the program's own (App::build_tray).
// Each is a resource: it stays in the status area while its holder keeps it (a resource
// table), changes with update(), and goes from the status area when it is released.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/image.h"
#include "platform/menu.h"
#include "platform/resources.h"
#include "platform/types.h"

namespace platform {

class App;

// The largest side a status area shows a tray's picture at (panels use 16 to 48 pixels, twice
// that on dense screens): a larger picture is scaled down to it, proportions kept, before it
// becomes a file.
inline constexpr std::uint32_t kMaxTrayIconSide = 128;

// The program's own folder in the user's runtime directory (`runtime`), named after its
// identifier: the icon files of page-built trays go in it or in a folder beneath it.
inline std::filesystem::path program_runtime_folder(const std::filesystem::path& runtime,
                                                    const std::string& identifier) {
  const bool usable = !identifier.empty() && identifier != "." && identifier != ".." &&
                      identifier.find('/') == std::string::npos;
  return runtime / (usable ? identifier : std::string("quorvane"));
}

struct PageTraySpec {
  std::optional<Image> icon;  // none: the item shows no picture
  bool icon_is_template = false;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;  // text beside the icon
  std::optional<Menu> menu;
  bool visible = true;
  bool show_menu_on_left_click = true;
  // Where the backend writes the icon file, if it needs one; none: the program's runtime
  // folder. The caller has checked it (an existing directory of the user's beneath that one).
  std::optional<std::filesystem::path> icon_folder;
};

// The id of a selected item of the tray's own menu. On the main thread.
using TraySelectHandler = std::function<void(const std::string& item_id)>;

class PageTray : public Resource {
 public:
  virtual const PageTraySpec& settings() const = 0;
  // Replaces every setting at once; on an error the tray keeps its earlier settings.
  virtual Result<void> update(PageTraySpec settings) = 0;
};

}  // namespace platform
