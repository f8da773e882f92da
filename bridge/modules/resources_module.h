#pragma once

// "plugin:resources|close": releases a native object the page created.

#include <memory>
#include <string>

#include "base/result.h"
#include "bridge/module.h"
#include "platform/resources.h"

namespace bridge::modules {

// The resource under `rid` in the calling webview's table, then its window's, then the
// application's: the order in which close looks. The error is the text the page gets. Main
// thread. For the commands that take a resource of the page's by id.
base::Result<std::shared_ptr<platform::Resource>, std::string> find_resource(
    const Invocation& invocation, platform::ResourceId rid);

class ResourcesModule final : public Module {
 public:
  ResourcesModule();

 private:
  static void close(const Invocation& invocation);
};

}  // namespace bridge::modules
