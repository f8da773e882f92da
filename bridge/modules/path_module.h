#pragma once

// The path module's page data: the platform's separator and path-list delimiter.

#include "bridge/module.h"

namespace bridge::modules {

class PathModule : public Module {
 public:
  PathModule() : Module("path", {}) {}
  std::vector<platform::PageScript> page_scripts() const override;
};

}  // namespace bridge::modules
