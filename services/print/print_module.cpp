/*
 * Passes the embedded print text through module_script on each page_scripts() call, so a text that
 * cannot be filled aborts there.
 */
#include "services/print/print_module.h"

#include <string>

#include "quorvane_services_embedded.h"
#include "services/page_script.h"

namespace services::print {

std::vector<platform::PageScript> PrintModule::page_scripts() const {
  return {module_script(print_script())};
}

std::string_view print_script() { return embedded::print_js_text(); }

}  // namespace services::print
