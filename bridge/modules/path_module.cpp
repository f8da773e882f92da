#include "bridge/modules/path_module.h"

#include "bridge/page_scripts.h"

namespace bridge::modules {

std::vector<platform::PageScript> PathModule::page_scripts() const {
  return {{std::string(page::path_module_script()), platform::FrameScope::MainFrameOnly}};
}

}  // namespace bridge::modules
