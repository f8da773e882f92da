#include "services/print/print_module.h"

#include <string>

#include "quorvane_services_embedded.h"

namespace services::print {

std::vector<platform::PageScript> PrintModule::page_scripts() const {
  return {{std::string(print_script()), platform::FrameScope::MainFrameOnly}};
}

std::string_view print_script() { return embedded::print_js_text(); }

}  // namespace services::print
