#pragma once

// Starts a program detached from this process: in a session of its own, with the null device
// on standard input, output and error, and nothing waited for. Each argument reaches the
// program as one argument; no shell reads them.

#include <string>
#include <vector>

#include "base/result.h"

namespace services::opener {

// Succeeds once `program` has been executed (not once it has finished); fails with
// base::os_error_text when it cannot be started: not there, not executable, no processes left.
base::Result<void, std::string> launch_detached(const std::string& program,
                                                const std::vector<std::string>& arguments);

}  // namespace services::opener
