#include "base/js_string.h"

#include <nlohmann/json.hpp>

namespace base {

// A JSON string is a JavaScript string literal (JSON became a subset of JavaScript when
// U+2028 and U+2029 were allowed in string literals), and the JSON writer already knows how to
// escape and how to replace ill-formed UTF-8.
std::string js_string_literal(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace base
