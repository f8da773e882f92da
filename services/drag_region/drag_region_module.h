#pragma once

// Drag regions: the page marks elements with kDragRegionAttribute (present and not "false");
// a primary press on one moves the window, a still double-click toggles maximise. The script
// calls the window module's start_dragging and internal_toggle_maximize.

#include <string_view>
#include <vector>

#include "platform/app.h"

namespace services::drag_region {

inline constexpr std::string_view kModuleName = "drag-region";
inline constexpr std::string_view kDragRegionAttribute = "data-quorvane-drag-region";

class DragRegionModule final : public platform::ServiceModule {
 public:
  std::string_view name() const override { return kModuleName; }
  std::vector<platform::PageScript> page_scripts() const override;
};

std::string_view drag_region_script();

}  // namespace services::drag_region
