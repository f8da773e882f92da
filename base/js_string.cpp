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

namespace {

constexpr std::string_view kProto = "__proto__";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the inside of a JSON string (between its quotes) reads as "__proto__".
bool names_proto(std::string_view inside) {
  if (inside.find('\\') == std::string_view::npos) return inside == kProto;
  std::size_t matched = 0;
  for (std::size_t at = 0; at < inside.size(); ++at) {
    char c = inside[at];
    if (c == '\\') {
      if (at + 1 >= inside.size()) return false;
      const char escape = inside[++at];
      if (escape == 'u') {
        if (at + 4 >= inside.size()) return false;
        int unit = 0;
        for (int i = 1; i <= 4; ++i) {
          const int digit = hex_digit(inside[at + i]);
          if (digit < 0) return false;
          unit = unit * 16 + digit;
        }
        at += 4;
        if (unit > 0x7f) return false;
        c = static_cast<char>(unit);
      } else if (escape != '"' && escape != '\\' && escape != '/') {
        return false;  // \b, \f, \n, \r, \t: control characters, which the name has none of
      } else {
        c = escape;
      }
    }
    if (matched >= kProto.size() || kProto[matched] != c) return false;
    ++matched;
  }
  return matched == kProto.size();
}

}  // namespace

void append_json_as_js(std::string& script, std::string_view json) {
  // The name can only be there if it is spelt out or has an escape in it.
  if (json.find(kProto) == std::string_view::npos && json.find("\\u") == std::string_view::npos) {
    script += json;
    return;
  }
  std::size_t copied = 0;
  for (std::size_t at = 0; at < json.size(); ++at) {
    if (json[at] != '"') continue;
    const std::size_t start = at;
    for (++at; at < json.size() && json[at] != '"'; ++at) {
      if (json[at] == '\\') ++at;
    }
    if (at >= json.size()) break;  // not JSON: left as it is
    std::size_t next = at + 1;
    while (next < json.size() && is_json_space(json[next])) ++next;
    if (next < json.size() && json[next] == ':' && names_proto(json.substr(start + 1, at - start - 1))) {
      script.append(json, copied, start - copied);
      script += '[';
      script.append(json, start, at + 1 - start);
      script += ']';
      copied = at + 1;
    }
  }
  script.append(json, copied, std::string_view::npos);
}

}  // namespace base
