/*
 * Hands the embedded drag-region script to the bridge as the module's single page script, wrapped
 * by module_script on each page_scripts call.
 */
#include "services/drag_region/drag_region_module.h"

#include <string>

#include "quorvane_services_embedded.h"
#include "services/page_script.h"

namespace services::drag_region {

std::vector<platform::PageScript> DragRegionModule::page_scripts() const {
  return {module_script(drag_region_script())};
}

std::string_view drag_region_script() { return embedded::drag_region_js_text(); }

}  // namespace services::drag_region
