#pragma once

// A builder that only collects what is registered with it (page scripts, services, schemes,
// message handlers), for handing to the engine host.

#include "platform/app.h"
#include "tests/platform/gtk/engine_host.h"

namespace bridge::testing {

class Collector final : public platform::AppBuilder {
 public:
  base::Result<int, platform::RunError> run(platform::AppConfig) override {
    return base::Unexpected{platform::RunError{platform::RunError::Kind::Shell, "collector only"}};
  }
  void fill(tests::gtk::EngineOptions& options) const {
    options.page_scripts = parts().page_scripts;
    options.services = parts().services;
    options.schemes = parts().schemes;
    options.message_handlers = parts().message_handlers;
  }
};

}  // namespace bridge::testing
