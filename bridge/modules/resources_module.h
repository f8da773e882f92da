#pragma once

// "plugin:resources|close": releases a native object the page created.

#include "bridge/module.h"

namespace bridge::modules {

class ResourcesModule final : public Module {
 public:
  ResourcesModule();

 private:
  static void close(const Invocation& invocation);
};

}  // namespace bridge::modules
