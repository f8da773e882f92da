#pragma once

// The engine's page processes, as this process's children, for the end of a run.

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace platform::gtk {

// This process's children that run the engine's pages, now.
std::vector<pid_t> running_web_processes();

// Turns the default main loop until each of `processes` has ended, or `bound` has passed.
// A page process ends on its own once its last page is closed; until then it may still start
// loads in the network session, which must therefore outlive it. Returns whether all ended.
bool wait_for_web_processes(const std::vector<pid_t>& processes, std::chrono::milliseconds bound);

}  // namespace platform::gtk
