#pragma once

// The bridge's own module: the page fetches queued channel messages through it.

#include "bridge/module.h"

namespace bridge::modules {

class ChannelModule final : public Module {
 public:
  ChannelModule();

 private:
  static void fetch(const Invocation& invocation);
};

}  // namespace bridge::modules
