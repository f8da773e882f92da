#include "base/media_type.h"

#include <algorithm>

#include "base/ascii.h"

namespace base {

namespace {

// https://fetch.spec.whatwg.org/#http-whitespace
bool is_http_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// https://mimesniff.spec.whatwg.org/#http-token-code-point
bool is_token_code_point(char c) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kExtra.find(c) != std::string_view::npos;
}

// https://mimesniff.spec.whatwg.org/#http-quoted-string-token-code-point
bool is_quoted_string_token_code_point(char c) {
  auto u = static_cast<unsigned char>(c);
  return u == 0x09 || (u >= 0x20 && u <= 0x7E) || u >= 0x80;
}

bool only_token_code_points(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_token_code_point);
}

std::string_view trim_trailing_whitespace(std::string_view s) {
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

// Collects code points from `at` until one of `stops` (or the end).
std::string_view collect_until(std::string_view input, std::size_t& at, std::string_view stops) {
  std::size_t start = at;
  while (at < input.size() && stops.find(input[at]) == std::string_view::npos) ++at;
  return input.substr(start, at - start);
}

// https://fetch.spec.whatwg.org/#collect-an-http-quoted-string with extract-value true.
std::string collect_quoted_string(std::string_view input, std::size_t& at) {
  std::string value;
  // 3. Assert: the code point at position is U+0022 (").
  ++at;
  while (true) {
    value += collect_until(input, at, std::string_view("\"\\", 2));
    if (at >= input.size()) break;
    char quote_or_backslash = input[at++];
    if (quote_or_backslash == '\\') {
      if (at >= input.size()) {
        value += '\\';
        break;
      }
      value += input[at++];
    } else {
      break;
    }
  }
  return value;
}

base::Unexpected<MediaTypeError> fail(std::string message) {
  return base::Unexpected{MediaTypeError{std::move(message)}};
}

}  // namespace

Result<MediaType, MediaTypeError> MediaType::parse(std::string_view input) {
  // 1. Remove any leading and trailing HTTP whitespace from input.
  while (!input.empty() && is_http_whitespace(input.front())) input.remove_prefix(1);
  input = trim_trailing_whitespace(input);
  // 2. Let position be a position variable for input, initially pointing at the start.
  std::size_t at = 0;
  // 3. Let type be the result of collecting a sequence of code points that are not "/".
  std::string_view type = collect_until(input, at, "/");
  // 4. If type is the empty string or does not solely contain HTTP token code points, failure.
  if (type.empty()) return fail("missing type");
  if (!only_token_code_points(type)) return fail("type has a character that is not allowed");
  // 5. If position is past the end of input, then return failure.
  if (at >= input.size()) return fail("missing \"/\" after the type");
  // 6. Advance position by 1. (This skips past U+002F (/).)
  ++at;
  // 7. Let subtype be the result of collecting a sequence of code points that are not ";".
  // 8. Remove any trailing HTTP whitespace from subtype.
  std::string_view subtype = trim_trailing_whitespace(collect_until(input, at, ";"));
  // 9. If subtype is the empty string or does not solely contain HTTP token code points, failure.
  if (subtype.empty()) return fail("missing subtype");
  if (!only_token_code_points(subtype)) return fail("subtype has a character that is not allowed");
  // 10. Let mimeType be a new MIME type record whose type is type, in ASCII lowercase, and
  // whose subtype is subtype, in ASCII lowercase.
  MediaType media_type;
  media_type.m_type = to_ascii_lowercase(type);
  media_type.m_subtype = to_ascii_lowercase(subtype);
  // 11. While position is not past the end of input:
  while (at < input.size()) {
    // 11.1. Advance position by 1. (This skips past U+003B (;).)
    ++at;
    // 11.2. Collect a sequence of code points that are HTTP whitespace.
    while (at < input.size() && is_http_whitespace(input[at])) ++at;
    // 11.3. Let parameterName be the result of collecting code points that are not ";" or "=".
    // 11.4. Set parameterName to parameterName, in ASCII lowercase.
    std::string name = to_ascii_lowercase(collect_until(input, at, ";="));
    // 11.5. If position is not past the end of input, then:
    if (at < input.size()) {
      // 11.5.1. If the code point at position within input is ";", then continue.
      if (input[at] == ';') continue;
      // 11.5.2. Advance position by 1. (This skips past U+003D (=).)
      ++at;
    }
    // 11.6. If position is past the end of input, then break.
    if (at >= input.size()) break;
    // 11.7. Let parameterValue be null.
    std::string value;
    // 11.8. If the code point at position within input is U+0022 ("), then:
    if (input[at] == '"') {
      // 11.8.1. Set parameterValue to the result of collecting an HTTP quoted string.
      value = collect_quoted_string(input, at);
      // 11.8.2. Collect a sequence of code points that are not ";".
      collect_until(input, at, ";");
    } else {
      // 11.9.1. Set parameterValue to the result of collecting code points that are not ";".
      // 11.9.2. Remove any trailing HTTP whitespace from parameterValue.
      value = std::string(trim_trailing_whitespace(collect_until(input, at, ";")));
      // 11.9.3. If parameterValue is the empty string, then continue.
      if (value.empty()) continue;
    }
    // 11.10. If all of the following are true, set parameters[parameterName] to parameterValue:
    // name not empty, only token code points; value only quoted-string token code points;
    // parameters does not contain name.
    if (!name.empty() && only_token_code_points(name) &&
        std::all_of(value.begin(), value.end(), is_quoted_string_token_code_point) &&
        media_type.parameter(name) == nullptr) {
      media_type.m_parameters.emplace_back(std::move(name), std::move(value));
    }
  }
  // 12. Return mimeType.
  return media_type;
}

const std::string* MediaType::parameter(std::string_view name) const {
  for (const auto& [key, value] : m_parameters)
    if (key == name) return &value;
  return nullptr;
}

std::string MediaType::serialize() const {
  std::string out = essence();
  for (const auto& [name, value] : m_parameters) {
    out += ';';
    out += name;
    out += '=';
    if (!value.empty() && only_token_code_points(value)) {
      out += value;
      continue;
    }
    out += '"';
    for (char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace base
