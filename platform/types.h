#pragma once

// Value types shared by every backend: geometry, monitors, errors.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace platform {

// What a platform operation reports when it fails. The text is for people (and for the
// page, where a command passes it on); nothing branches on it.
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = base::Result<T, Error>;

inline base::Unexpected<Error> fail(std::string message) {
  return base::Unexpected{Error{std::move(message)}};
}

// Logical units (points) are what the program requests; physical pixels are what monitors
// report. The scale factor converts: physical = logical * scale.
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Rect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const Rect&) const = default;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  double scale_factor = 1.0;
  Rect work_area;
  bool operator==(const Monitor&) const = default;
};

enum class Theme { Light, Dark };

}  // namespace platform
