/*
 * Lets a page create tray icons, change them and remove them. A new tray is wrapped together with
 * the page's menu it shows and put in the webview's resource table, which owns it; the module
 * keeps only weak entries by id. Setters copy the tray's current settings, change one of them and
 * hand the whole set back. A choice in the menu travels the other way: the platform's item id is
 * looked up in the tray's index, the item acts on it, and an event goes to the webview that made
 * the tray.
 */
#include "bridge/modules/tray_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "bridge/events.h"
#include "bridge/modules/image_module.h"
#include "bridge/modules/menu_module.h"
#include "bridge/modules/resources_module.h"
#include "bridge/names.h"
#include "platform/app.h"

namespace bridge::modules {

namespace {

// The arguments using this are declared as ArgType::Json, so the type has to be checked here: 1 is
// refused with "invalid type: 1, expected a boolean". The later reads as bool rely on it.
std::optional<std::string> check_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return "invalid type: " + value.dump() + ", expected a boolean";
  return std::nullopt;
}

const Arg kRidArg{"rid", ArgType::Unsigned32};
const Arg kIconArg{"icon", ArgType::Unsigned32, Presence::Optional};
const Arg kMenuArg{"menu", ArgType::Unsigned32, Presence::Optional};
const Arg kTooltipArg{"tooltip", ArgType::String, Presence::Optional};
const Arg kTitleArg{"title", ArgType::String, Presence::Optional};

// The page's menu a tray shows, and its items under the ids the platform knows.
struct TrayMenu {
  // Null while the tray has no menu. This pointer keeps the tree alive, since the index refers to
  // its items only weakly.
  std::shared_ptr<MenuNode> node;
  MenuItemIndex index;
};

// The platform's tray with the page's menu it shows: what the resource table holds, so
// that the menu goes with the tray.
class ShownTray final : public platform::PageTray {
 public:
  // After create returns, the wrapper is the lasting owner of the TrayMenu, and the choice handler
  // takes the menu's expiry as the sign that the tray has gone. Keep other long-lived shared
  // pointers to it out of the code.
  ShownTray(std::shared_ptr<platform::PageTray> tray, std::shared_ptr<TrayMenu> menu)
      : m_tray(std::move(tray)), m_menu(std::move(menu)) {}
  const platform::PageTraySpec& settings() const override { return m_tray->settings(); }
  platform::Result<void> update(platform::PageTraySpec settings) override {
    return m_tray->update(std::move(settings));
  }
  TrayMenu& menu() { return *m_menu; }

 private:
  // Members are destroyed in reverse order, so the menu is let go before the platform's tray.
  std::shared_ptr<platform::PageTray> m_tray;
  std::shared_ptr<TrayMenu> m_menu;
};

base::Result<platform::PageTray*, std::string> find_tray(const Invocation& invocation,
                                                         platform::ResourceId rid) {
  std::shared_ptr<platform::Resource> resource = QUORVANE_TRY(find_resource(invocation, rid));
  // The table keeps the tray alive for as long as the call runs on the main thread.
  auto* tray = dynamic_cast<platform::PageTray*>(resource.get());
  // The id may well exist and name another kind of resource, such as a menu; that gets an error of
  // its own.
  if (tray == nullptr)
    return base::Unexpected{"The resource id " + std::to_string(rid) + " is not a tray icon."};
  return tray;
}

// A call without "icon" clears the icon. A bad image id returns after the reset, which does no
// harm to a shown tray because callers pass a copy of its settings.
base::Result<void, std::string> set_icon(const Invocation& i, platform::PageTraySpec& settings) {
  settings.icon.reset();
  if (const std::uint32_t* rid = i.args.find<std::uint32_t>("icon"))
    settings.icon = QUORVANE_TRY(find_image(i, *rid));
  return {};
}

// Leaving the argument out removes the tooltip, while an empty string is kept as a tooltip.
base::Result<void, std::string> set_tooltip(const Invocation& i, platform::PageTraySpec& settings) {
  const std::string* tooltip = i.args.find<std::string>("tooltip");
  settings.tooltip = tooltip ? std::optional(*tooltip) : std::nullopt;
  return {};
}

base::Result<void, std::string> set_title(const Invocation& i, platform::PageTraySpec& settings) {
  const std::string* title = i.args.find<std::string>("title");
  settings.title = title ? std::optional(*title) : std::nullopt;
  return {};
}

base::Result<void, std::string> set_visible(const Invocation& i, platform::PageTraySpec& settings) {
  settings.visible = i.args.get<nlohmann::json>("visible").get<bool>();
  return {};
}

base::Result<void, std::string> set_template(const Invocation& i, platform::PageTraySpec& settings) {
  settings.icon_is_template = i.args.get<nlohmann::json>("asTemplate").get<bool>();
  return {};
}

base::Result<void, std::string> set_left_click(const Invocation& i, platform::PageTraySpec& settings) {
  settings.show_menu_on_left_click = i.args.get<nlohmann::json>("onLeft").get<bool>();
  return {};
}

}  // namespace

std::string tray_event_name() { return std::string(names::kEventPrefix) + "tray-event"; }

// Accepts a folder only if every test passes, and returns its canonical path, so that what is
// stored no longer depends on how the page spelled it. The tests go from the text of the path, to
// the folder itself, to the way that leads there, and each refusal has its own message.
base::Result<std::filesystem::path, std::string> check_icon_folder(const std::string& path,
                                                                   const std::filesystem::path& base) {
  const std::string named = "the folder \"" + path + "\" ";
  // Tested first because lstat takes a C string and would look only at the part before the NUL.
  if (path.find('\0') != std::string::npos)
    return base::Unexpected{std::string("a path must not contain a NUL character")};
  if (path.empty() || path.front() != '/') return base::Unexpected{named + "is not an absolute path"};
  struct stat status {};
  // lstat describes a link itself where stat would follow it, and the link test below depends on
  // that.
  if (lstat(path.c_str(), &status) != 0)
    return base::Unexpected{named + "cannot be used: " + std::strerror(errno)};
  if (S_ISLNK(status.st_mode)) return base::Unexpected{named + "is a symbolic link"};
  if (!S_ISDIR(status.st_mode)) return base::Unexpected{named + "is not a directory"};
  if (status.st_uid != geteuid()) return base::Unexpected{named + "is not owned by this user"};
  // Anyone else who may write there could swap the icon's folder for one of their own.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return base::Unexpected{named + "is writable by other users"};
  // A symbolic link further up would make the folder another one than the page named.
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
  // A trailing slash leaves an empty last component: "/run/x/" stays "/run/x/" after normalizing,
  // while canonical gives "/run/x". Dropping it lets the two compare equal. The root "/" has no
  // relative part and is left alone.
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  // canonical follows links and lexically_normal works on the text alone, so they differ when a
  // link on the way leads elsewhere.
  if (error || real != normal)
    return base::Unexpected{named + "is reached through a symbolic link or \"..\""};
  // Anywhere else the files would outlast the session, and fill whatever disk the page chose.
  const std::filesystem::path allowed = std::filesystem::weakly_canonical(base, error);
  if (error ||
      std::mismatch(allowed.begin(), allowed.end(), real.begin(), real.end()).first != allowed.end())
    return base::Unexpected{named + "is not inside the program's runtime folder \"" + base.string() +
                            "\""};
  return real;
}

// Uses the Xdg layout whatever the platform, then narrows the runtime directory to this program by
// its identifier. When the directory cannot be resolved, the error reaches the page through
// set_temp_dir_path.
base::Result<std::filesystem::path, std::string> TrayModule::icon_base() const {
  auto runtime = resolve_base_directory(BaseDirectory::Runtime, DirectoryLayout::Xdg, m_sources);
  if (!runtime.has_value()) return base::Unexpected{runtime.error()};
  return platform::program_runtime_folder(runtime.value(), m_sources.identifier);
}

// The lambdas capture this while the base class is being built, before m_sources and m_followers
// exist, so no command may run until the constructor has finished.
TrayModule::TrayModule(DirectorySources sources, std::shared_ptr<MenuFollowers> followers)
    : Module(
          "tray",
          {
              {"new",
               Execution::Immediate,
               {{"id", ArgType::String, Presence::Optional},
                kIconArg,
                kMenuArg,
                kTooltipArg,
                kTitleArg,
                {"iconAsTemplate", ArgType::Json, Presence::Optional, check_bool},
                {"menuOnLeftClick", ArgType::Json, Presence::Optional, check_bool}},
               [this](Invocation i) { create(i); }},
              {"get_by_id",
               Execution::Immediate,
               {{"id", ArgType::String}},
               [this](Invocation i) { get_by_id(i); }},
              {"remove_by_id",
               Execution::Immediate,
               {{"id", ArgType::String}},
               [this](Invocation i) { remove_by_id(i); }},
              setter("set_icon", kIconArg, set_icon),
              {"set_menu", Execution::Immediate, {kRidArg, kMenuArg}, [](Invocation i) { set_menu(i); }},
              setter("set_tooltip", kTooltipArg, set_tooltip),
              setter("set_title", kTitleArg, set_title),
              setter("set_visible", {"visible", ArgType::Json, Presence::Required, check_bool},
                     set_visible),
              setter("set_icon_as_template",
                     {"asTemplate", ArgType::Json, Presence::Required, check_bool}, set_template),
              setter("set_show_menu_on_left_click",
                     {"onLeft", ArgType::Json, Presence::Required, check_bool}, set_left_click),
              setter("set_temp_dir_path", {"path", ArgType::String, Presence::Optional},
                     [this](const Invocation& i,
                            platform::PageTraySpec& settings) -> base::Result<void, std::string> {
                       // Cleared first, so a call without "path" goes back to having no chosen
                       // folder.
                       settings.icon_folder.reset();
                       const std::string* path = i.args.find<std::string>("path");
                       if (path == nullptr) return {};
                       auto base = icon_base();
                       if (!base.has_value())
                         return base::Unexpected{"the folder \"" + *path +
                                                 "\" cannot be used: " + base.error()};
                       settings.icon_folder = QUORVANE_TRY(check_icon_folder(*path, base.value()));
                       return {};
                     }),
          }),
      m_sources(std::move(sources)),
      m_followers(std::move(followers)) {}

// Drops the entry when its tray has gone, which frees the id for use again. The pointer returned
// is good only until that entry is erased.
const TrayModule::Entry* TrayModule::find_live(const std::string& id) {
  auto it = m_trays.find(id);
  if (it == m_trays.end()) return nullptr;
  if (it->second.tray.expired()) {
    m_trays.erase(it);
    return nullptr;
  }
  return &it->second;
}

// Everything that can be refused from the arguments is settled before the platform makes a tray.
// The module's own entry is written last, so a failed call leaves no id taken.
void TrayModule::create(const Invocation& i) {
  platform::App* app = i.context->app();
  platform::Webview* webview = app ? app->get_webview(i.webview_label) : nullptr;
  if (webview == nullptr) return (void)i.reply_error("failed to acquire webview reference");

  // Trays go with their tables without telling the module: forget those first.
  std::erase_if(m_trays, [](const auto& entry) { return entry.second.tray.expired(); });
  // Each tray is an item on the bus, a menu and icon files.
  const auto shown = std::count_if(m_trays.begin(), m_trays.end(), [&](const auto& entry) {
    // Counted by webview label, so one page's trays do not use up the allowance of another.
    return entry.second.webview_label == i.webview_label;
  });
  if (std::size_t(shown) >= kMaxPageTrays)
    return (void)i.reply_error("a page may show at most " + std::to_string(kMaxPageTrays) +
                               " tray icons at once");
  std::string id;
  if (const std::string* given = i.args.find<std::string>("id")) {
    id = *given;
    // Ids are shared by all webviews here: an id in use by a live tray of another page is refused
    // as well.
    if (find_live(id) != nullptr)
      return (void)i.reply_error("a tray icon with the id \"" + id + "\" exists already");
  } else {
    // A page may have picked a name of the generated form itself. If "tray-3" is taken, the
    // counter moves on and "tray-4" is tried.
    do id = "tray-" + std::to_string(m_next_generated_id++);
    while (find_live(id) != nullptr);
  }

  // Made even when no menu is given: the choice handler and set_menu both work on this same
  // object, so a menu set later is found without a new handler.
  auto menu = std::make_shared<TrayMenu>();
  if (const std::uint32_t* rid = i.args.find<std::uint32_t>("menu")) {
    auto found = find_menu(i, *rid);
    if (!found.has_value()) return (void)i.reply_error(found.error());
    menu->node = std::move(found).value();
  }
  platform::PageTraySpec settings;
  if (auto icon = set_icon(i, settings); !icon.has_value()) return (void)i.reply_error(icon.error());
  // Fills the index along with the native menu, so the ids the platform reports can be found when
  // the handler runs.
  if (menu->node) settings.menu = platform_menu(*menu->node, menu->index);
  (void)set_tooltip(i, settings);
  (void)set_title(i, settings);
  // When the argument is missing, the default in PageTraySpec stands.
  if (const auto* as_template = i.args.find<nlohmann::json>("iconAsTemplate"))
    settings.icon_is_template = *as_template;
  if (const auto* on_left = i.args.find<nlohmann::json>("menuOnLeftClick"))
    settings.show_menu_on_left_click = *on_left;

  // The handler keeps this plain pointer, so the context has to outlive the tray.
  Context* context = i.context;
  const EventTarget target{EventTarget::Kind::Webview, i.webview_label};
  auto tray =
      app->create_tray(std::move(settings), [context, target, id, weak = std::weak_ptr<TrayMenu>(menu),
                                             followers = m_followers](const std::string& chosen) {
        // A shared pointer captured here would keep the menu alive by itself, and the test for a
        // tray that has gone would never succeed.
        auto shown = weak.lock();
        if (!shown) return;  // the tray has gone
        auto found = shown->index.find(chosen);
        std::shared_ptr<MenuNode> item = found == shown->index.end() ? nullptr : found->second.lock();
        if (!item) return;  // an item of an earlier menu of the tray's
        // For a check item this flips its state and tells the followers before the event is sent.
        // The shared pointer in item keeps the node alive until the payload has been built.
        choose(*item, *followers);
        // The page gets its own id for the item, not the resource id the platform reported.
        const nlohmann::json payload = {{"id", id}, {"item", item->id}};
        context->emit(tray_event_name(), target, JsonText{to_json_text(payload)});
      });
  if (!tray.has_value()) return (void)i.reply_error(tray.error().message);
  auto held = std::make_shared<ShownTray>(std::move(tray).value(), menu);
  // The tray shows its menu as it is now: every later change of it is rebuilt there.
  m_followers->follow(held, [weak = std::weak_ptr<ShownTray>(held)] {
    // Held weakly so that following the menu does not keep a removed tray alive.
    auto shown = weak.lock();
    if (!shown || !shown->menu().node) return;
    // Starts from the current settings, so a rebuild replaces only the menu and keeps the title,
    // icon and other values set since creation.
    platform::PageTraySpec now = shown->settings();
    now.menu = platform_menu(*shown->menu().node, shown->menu().index);
    (void)shown->update(std::move(now));
  });
  // From here on the table owns the tray. If adding fails, the local pointer is the last owner
  // named here, and the tray is let go as the call returns.
  auto rid = webview->resources().add(held);
  if (!rid.has_value()) return (void)i.reply_error(rid.error().message);
  // The entry's tray is a weak reference, which is how find_live notices that the table has
  // dropped it.
  m_trays[id] = Entry{i.webview_label, rid.value(), held};
  i.reply_json({{"rid", rid.value()}, {"id", id}});
}

// Replaces the menu, or removes it when "menu" is left out. It works in two stages: build the
// native menu with a fresh index, and store both only once the platform has accepted the update.
void TrayModule::set_menu(const Invocation& i) {
  const std::uint32_t rid = i.args.get<std::uint32_t>("rid");
  auto tray = find_tray(i, rid);
  if (!tray.has_value()) return (void)i.reply_error(tray.error());
  std::shared_ptr<MenuNode> node;
  if (const std::uint32_t* menu_rid = i.args.find<std::uint32_t>("menu")) {
    auto found = find_menu(i, *menu_rid);
    if (!found.has_value()) return (void)i.reply_error(found.error());
    node = std::move(found).value();
  }
  // find_tray accepts any PageTray, but only a ShownTray carries the page's menu.
  auto* shown = dynamic_cast<ShownTray*>(tray.value());
  if (shown == nullptr)
    return (void)i.reply_error("The resource id " + std::to_string(rid) + " is not a tray icon.");
  TrayMenu& menu = shown->menu();
  platform::PageTraySpec settings = tray.value()->settings();
  // Kept apart from the tray's own index, so a failed update leaves the old menu and the old index
  // still matching.
  MenuItemIndex index;
  settings.menu.reset();
  if (node) settings.menu = platform_menu(*node, index);
  if (auto updated = tray.value()->update(std::move(settings)); !updated.has_value())
    return (void)i.reply_error(updated.error().message);
  // Changed in place, because the choice handler and the follower reach the menu through this same
  // object.
  menu.node = std::move(node);
  menu.index = std::move(index);
  i.reply_json(nullptr);
}

void TrayModule::get_by_id(const Invocation& i) {
  const Entry* entry = find_live(i.args.get<std::string>("id"));
  // An unknown id or a tray that has gone is not an error: the page gets null.
  i.reply_json(entry ? nlohmann::json(entry->rid) : nlohmann::json(nullptr));
}

void TrayModule::remove_by_id(const Invocation& i) {
  const std::string& id = i.args.get<std::string>("id");
  const Entry* entry = find_live(id);
  bool removed = false;
  if (entry != nullptr) {
    platform::App* app = i.context->app();
    // Looks in the table of the webview that made the tray, which need not be the one calling.
    platform::Webview* webview = app ? app->get_webview(entry->webview_label) : nullptr;
    removed = webview != nullptr && webview->resources().close(entry->rid);
    // The entry goes whether or not the close succeeded. It must come after the last use of entry,
    // which points into the map.
    m_trays.erase(id);
  }
  i.reply_json(removed);
}

// Builds a command that takes a tray's rid and one value. The change edits a copy, so an error
// from it leaves the shown tray as it was. For example, set_title alters the title in the copy and
// hands back the icon, tooltip and menu unchanged.
Command TrayModule::setter(std::string name, Arg value, Change change) {
  return {std::move(name),
          Execution::Immediate,
          {kRidArg, value},
          [change = std::move(change)](Invocation i) {
            auto tray = find_tray(i, i.args.get<std::uint32_t>("rid"));
            if (!tray.has_value()) return (void)i.reply_error(tray.error());
            platform::PageTraySpec settings = tray.value()->settings();
            if (auto changed = change(i, settings); !changed.has_value())
              return (void)i.reply_error(changed.error());
            // update takes the complete settings, not a difference, which is why the copy has to
            // start from the current ones.
            if (auto updated = tray.value()->update(std::move(settings)); !updated.has_value())
              return (void)i.reply_error(updated.error().message);
            i.reply_json(nullptr);
          }};
}

}  // namespace bridge::modules
