#include "services/drag_region/drag_region_module.h"

#include <string>

#include "quorvane_services_embedded.h"

namespace services::drag_region {

std::vector<platform::PageScript> DragRegionModule::page_scripts() const {
  return {{std::string(drag_region_script()), platform::FrameScope::MainFrameOnly}};
}

std::string_view drag_region_script() { return embedded::drag_region_js_text(); }

}  // namespace services::drag_region
