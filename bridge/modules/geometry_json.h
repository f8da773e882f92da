/*
 * Overloads that turn platform sizes, positions, monitors and themes into the JSON the page reads.
 * The monitor overload nests the results of the size and position ones, and the optional overload
 * puts null in place of an absent monitor.
 */
#pragma once

// How the window and webview modules write platform values for the page.

#include <optional>

#include <nlohmann/json.hpp>

#include "platform/types.h"

namespace bridge::modules {

inline nlohmann::json to_json(const platform::PhysicalSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

inline nlohmann::json to_json(const platform::PhysicalPosition& position) {
  return {{"x", position.x}, {"y", position.y}};
}

inline nlohmann::json to_json(const platform::Monitor& monitor) {
  // Both branches are wrapped as JSON because a string and nullptr share no type for the
  // conditional.
  return {{"name", monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json(nullptr)},
          {"size", to_json(monitor.size)},
          {"position", to_json(monitor.position)},
          {"scaleFactor", monitor.scale_factor},
          {"workArea",
           {{"position", to_json(monitor.work_area.position)},
            {"size", to_json(monitor.work_area.size)}}}};
}

inline nlohmann::json to_json(const std::optional<platform::Monitor>& monitor) {
  return monitor ? to_json(*monitor) : nlohmann::json(nullptr);
}

// Every value other than Dark is written as "light".
inline nlohmann::json to_json(platform::Theme theme) {
  return theme == platform::Theme::Dark ? "dark" : "light";
}

}  // namespace bridge::modules
