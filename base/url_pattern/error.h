#pragma once

#include <string>

namespace base::url_pattern {

// Why a pattern text is not a pattern this matcher can compile. The standard throws a
// TypeError at each of these points; here they surface through Result.
struct PatternError {
  std::string message;
  bool operator==(const PatternError&) const = default;
};

}  // namespace base::url_pattern
