#pragma once

// Runs the whole start-up routine on the headless backend with a captured error stream.

#include <sstream>
#include <string>
#include <vector>

#include "platform/headless/backend.h"
#include "shell/run.h"

namespace shell::testing_support {

inline platform::Monitor monitor(std::uint32_t width, std::uint32_t height, double scale) {
  platform::Monitor m;
  m.name = "test monitor";
  m.size = {width, height};
  m.scale_factor = scale;
  m.work_area = {{0, 0}, m.size};
  return m;
}

// A desktop with one ordinary monitor.
inline platform::headless::Options desktop() { return {.monitors = {monitor(1920, 1080, 1)}}; }

struct Outcome {
  int status = -1;
  std::string errors;
};

// shell::run on `backend` with the program's own defaults, except the error stream and what
// `adjust` changes.
template <class Adjust>
Outcome run_shell(platform::headless::Backend& backend, Adjust adjust) {
  std::ostringstream errors;
  RunOptions options;
  options.error_stream = &errors;
  adjust(options);
  int status = shell::run(backend, options);
  return {status, errors.str()};
}

inline Outcome run_shell(platform::headless::Backend& backend) {
  return run_shell(backend, [](RunOptions&) {});
}

}  // namespace shell::testing_support
