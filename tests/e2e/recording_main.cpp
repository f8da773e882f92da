// The quorvane program with a recording program in place of the system opener, for the
// whole-program tests of external links. It also writes every context menu to standard output
// (which the program itself never writes to), one line each:
//   context-menu {"offered": [action, ...], "target": {...}, "shown": [{"keep": action} | {"command":
//   label}, ...]}

#include <iostream>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/gtk/backend.h"
#include "shell/run.h"

namespace {

nlohmann::json address(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

void record(const platform::ContextMenuRequest& request,
            const std::vector<platform::ContextMenuEntry>& shown) {
  nlohmann::json line{{"offered", nlohmann::json::array()}, {"shown", nlohmann::json::array()}};
  for (const platform::ContextMenuItem& item : request.items)
    line["offered"].push_back(platform::name_of(item.action));
  line["target"] = {{"link", address(request.target.link)},
                    {"image", address(request.target.image)},
                    {"media", address(request.target.media)},
                    {"editable", request.target.editable},
                    {"selection", request.target.selection}};
  for (const platform::ContextMenuEntry& entry : shown) {
    if (const auto* kept = std::get_if<platform::KeepItem>(&entry))
      line["shown"].push_back({{"keep", platform::name_of(request.items.at(kept->index).action)}});
    else
      line["shown"].push_back({{"command", std::get<platform::CommandItem>(entry).label}});
  }
  std::cout << "context-menu " << line.dump() << std::endl;
}

}  // namespace

int main() {
  std::unique_ptr<platform::AppBuilder> builder = platform::gtk::make_app_builder();
  shell::RunOptions options;
  options.opener_programs = {QUORVANE_RECORDING_OPENER, QUORVANE_RECORDING_OPENER};
  options.context_menu_shown = record;
  return shell::run(*builder, options);
}
