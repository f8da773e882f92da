/*
 * Assembles the two lists the program is built from: the bridge modules and the platform services.
 * The modules draw their identity, directories and menu source from the application context, while
 * the event registry, menu followers and opener programs come from the caller. The services list
 * takes no input and holds one navigation guard. Each call to either function creates new module
 * objects.
 */
#include "shell/modules.h"

#include <utility>

#include "bridge/modules/app_module.h"
#include "bridge/modules/base_directories.h"
#include "bridge/modules/channel_module.h"
#include "bridge/modules/event_module.h"
#include "bridge/modules/image_module.h"
#include "bridge/modules/menu_module.h"
#include "bridge/modules/path_module.h"
#include "bridge/modules/resources_module.h"
#include "bridge/modules/tray_module.h"
#include "bridge/modules/webview_module.h"
#include "bridge/modules/window_module.h"
#include "bridge/names.h"
#include "config/app_menu.h"
#include "config/content_scheme.h"
#include "services/drag_region/drag_region_module.h"
#include "services/navigation/navigation_guard.h"
#include "services/print/print_module.h"

namespace shell {

std::vector<std::shared_ptr<bridge::Module>> program_modules(
    const config::AppContext& context, std::shared_ptr<bridge::EventRegistry> events,
    std::shared_ptr<bridge::MenuFollowers> menu_followers, services::opener::Programs opener_programs) {
  namespace modules = bridge::modules;
  const config::PackageInfo& package = context.package_info();
  // The order of the entries matters for menu_followers: braced initializers run from left to
  // right, so the tray module gets its copy of the pointer before the menu module's entry moves
  // it. With the two swapped, the tray module could receive an empty pointer.
  return {
      std::make_shared<modules::EventModule>(std::move(events)),
      std::make_shared<modules::PathModule>(modules::system_directory_sources(context.identifier())),
      std::make_shared<modules::ImageModule>(),
      std::make_shared<modules::ResourcesModule>(),
      std::make_shared<modules::TrayModule>(modules::system_directory_sources(context.identifier()),
                                            menu_followers),
      std::make_shared<modules::ChannelModule>(),
      std::make_shared<modules::AppModule>(
          modules::PackageIdentity{package.name, package.version.to_string(), context.identifier()}),
      std::make_shared<modules::WindowModule>(),
      std::make_shared<modules::WebviewModule>(),
      std::make_shared<modules::MenuModule>(config::app_menu_source(context), std::move(menu_followers)),
      std::make_shared<services::drag_region::DragRegionModule>(),
      std::make_shared<services::print::PrintModule>(),
      std::make_shared<services::opener::OpenerModule>(services::opener::LinkClickHandling::On,
                                                       std::move(opener_programs)),
  };
}

std::vector<std::shared_ptr<platform::ServiceModule>> program_services() {
  // The guard is given two schemes, the content scheme and the bridge's own, each copied into a
  // string.
  return {std::make_shared<services::navigation::NavigationGuard>(
      std::vector<std::string>{std::string(config::kContentScheme.scheme),
                               std::string(bridge::names::kScheme)})};
}

}  // namespace shell
