#include "bridge/call.h"

#include <charconv>

namespace bridge {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Deepest bracket nesting outside strings. Malformed text is left to the reader.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace

const platform::Header* find_header(const std::vector<platform::Header>& headers,
                                    std::string_view name) {
  for (const auto& header : headers)
    if (equals_ignoring_case(header.name, name)) return &header;
  return nullptr;
}

bool is_visible_ascii(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

base::Result<nlohmann::json, std::string> parse_json(std::string_view text, std::size_t max_depth) {
  // The reader takes a NUL byte for the end of its input and would accept "{}\0garbage" as
  // "{}". No JSON text holds a raw NUL (inside strings it must be escaped), so one anywhere
  // makes the whole text unreadable.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return base::Unexpected{"JSON text holds a NUL byte at offset " + std::to_string(nul)};
  if (nesting_depth(text) > max_depth)
    return base::Unexpected{"JSON nesting is deeper than " + std::to_string(max_depth) +
                            " levels"};
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return base::Unexpected{std::string(e.what())};
  }
}

}  // namespace bridge
