#pragma once

// A call as the transports hand it to dispatch, whichever way it came.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/url/url.h"
#include "bridge/reply.h"
#include "platform/webview.h"

namespace bridge {

// JSON text the transport has read and found valid, kept as text. A command that only
// forwards its payload gets it so (Command::payload); for every other one the transport
// reads a document instead (Dispatcher::payload_form), which for megabytes of JSON costs
// several times the read itself, and dispatch reads any text that still comes.
struct JsonText {
  std::string text;
  bool operator==(const JsonText&) const = default;
};

// The command's arguments (a JSON object by convention) or raw bytes.
using Payload = std::variant<nlohmann::json, Bytes, JsonText>;

struct Call {
  std::string identifier;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  Payload payload;
  std::vector<platform::Header> headers;
  std::string invoke_key;
  // Always set by the transports; optional only because a URL has no empty value.
  std::optional<base::url::Url> page_url;
  std::string webview_label;
  std::string window_label;
};

// The first header of that name, compared case-insensitively.
const platform::Header* find_header(const std::vector<platform::Header>& headers, std::string_view name);

// Every byte a tab or in 0x20..0x7E: what a header value must be to be read as text.
bool is_visible_ascii(std::string_view text);

// A decimal unsigned 32-bit number: digits only, no sign, no blanks.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Nesting deeper than this is refused before parsing: the JSON writer recurses per level,
// and a page must not be able to exhaust a thread's stack with "[[[[...".
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses page-supplied JSON text, nested at most `max_depth` levels. The error is the
// reader's description.
base::Result<nlohmann::json, std::string> parse_json(std::string_view text,
                                                     std::size_t max_depth = kMaxJsonDepth);
// Whether parse_json would read the text, and its error when not, without building the
// document.
base::Result<void, std::string> check_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);
// The document of a payload: a JsonText read, anything else as it is.
base::Result<Payload, std::string> payload_document(Payload payload);
// A member of an object that a command reads, and whether as JSON text or as a document.
struct WantedMember {
  std::string_view name;
  bool as_text = false;
};
using MemberValue = std::variant<nlohmann::json, std::string>;
// The last member of each name `wanted` gives, in the object valid JSON `text` holds (a
// JsonText's), read without reading the rest; as text, it is the page's own. Nothing for a
// name the object lacks, and for every name when the text holds no object. Nullopt when the
// text cannot be read so (a leading byte order mark, a member the fast reader would not
// read), for the general reader to read instead. `text` is the same afterwards; its buffer
// may have grown.
std::optional<std::vector<std::optional<MemberValue>>> read_members(
    std::string& text, const std::vector<WantedMember>& wanted);
// The same texts through the general reader alone: what parse_json and check_json must
// agree with on every text, result and error alike (the fuzz targets hold them to it).
base::Result<nlohmann::json, std::string> parse_json_in_general(std::string_view text,
                                                                std::size_t max_depth = kMaxJsonDepth);

}  // namespace bridge
