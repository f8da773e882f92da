#pragma once

// Drag regions: the page marks elements with kDragRegionAttribute (present and not "false");
// a primary press on one moves the window, a still double-click toggles maximise. The script
// calls the window module's start_dragging and internal_toggle_maximize.

#include <string_view>
#include <vector>

#include "bridge/module.h"

namespace services::drag_region {

inline constexpr std::string_view kModuleName = "drag-region";
inline constexpr std::string_view kDragRegionAttribute = "data-quorvane-drag-region";

// A module of the bridge with no command of its own: its script calls other modules'.
class DragRegionModule final : public bridge::Module {
 public:
  DragRegionModule() : bridge::Module(std::string(kModuleName), {}) {}
  std::vector<platform::PageScript> page_scripts() const override;
};

std::string_view drag_region_script();

}  // namespace services::drag_region
