#pragma once

// The one list of the program's command modules. A module the page can reach is one line
// here (and its grants in bridge/acl/baked_policy.cpp); the bridge dispatches to these and
// to no other.

#include <memory>
#include <vector>

#include "bridge/events.h"
#include "bridge/menu_followers.h"
#include "bridge/module.h"
#include "config/context.h"
#include "services/opener/opener_module.h"

namespace shell {

// In the order their page scripts run in every page, after the bridge's own scripts: the
// event and path scripts first, the link-click script last. `events` is the bridge's
// registry, which the event module fills and the bridge delivers from; `menu_followers` the
// bridge's too, where the menu module tells the tray module's trays of menu changes.
std::vector<std::shared_ptr<bridge::Module>> program_modules(
    const config::AppContext& context, std::shared_ptr<bridge::EventRegistry> events,
    std::shared_ptr<bridge::MenuFollowers> menu_followers,
    services::opener::Programs opener_programs = services::opener::build_programs());

// The services the program registers with the builder beside the bridge's modules: the
// refusal of navigations into its own schemes (the content scheme and the bridge's).
std::vector<std::shared_ptr<platform::ServiceModule>> program_services();

}  // namespace shell
