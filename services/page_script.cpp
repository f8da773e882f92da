/*
 * Turns a script's text into a platform page script by way of bridge::page::fill_names, printing
 * the fill error to stderr before it aborts.
 */
#include "services/page_script.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge/page_scripts.h"

namespace services {

platform::PageScript module_script(std::string_view text) {
  auto filled = bridge::page::fill_names(text);
  if (!filled.has_value()) {
    std::fprintf(stderr, "a service's page script does not fill: %s\n", filled.error().c_str());
    std::abort();
  }
  return {std::move(filled).value(), platform::FrameScope::MainFrameOnly};
}

}  // namespace services
