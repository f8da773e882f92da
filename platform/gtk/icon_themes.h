#pragma once

// Icon themes that come with the program: the tree a build keeps beside the program
// (icons/), else the one a package installs beside its bin folder (share/icons). Found from
// the program's own location, so that an installed tree under any prefix is found.

#include <string>
#include <vector>

namespace platform::gtk {

// The program's icon-theme folders that exist, the build's first: a build run from its
// folder must not take an older installed icon.
std::vector<std::string> program_icon_themes();

// The first of them that holds `relative` (for example "hicolor/symbolic/apps/NAME.svg"), or
// empty.
std::string program_icon_theme_holding(const std::string& relative);

// Adds the build's tree to GTK's default icon theme, once, so that icons named by the
// program's identifier are found in a build as in an installed program.
void use_program_icon_themes();

}  // namespace platform::gtk
