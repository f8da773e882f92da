#include "bridge/script_message.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/js_string.h"
#include "bridge/names.h"

namespace bridge {

namespace {

base::Unexpected<std::string> invalid(std::string text) { return base::Unexpected{std::move(text)}; }

base::Result<std::uint32_t, std::string> callback_field(const nlohmann::json& message,
                                                        const char* field) {
  auto it = message.find(field);
  if (it == message.end()) return invalid(std::string("missing field `") + field + "`");
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0 &&
      it->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(it->get<std::int64_t>());
  return invalid(std::string("invalid type for field `") + field +
                 "`: expected an unsigned 32-bit integer");
}

// ----- Texts as the page's transport writes them

// The transport writes every call the same way:
//   {"<key field>":"<key>","cmd":"<cmd>","callback":<n>,"error":<n>,"options":<o>,"payload":<p>}
// with the options of a call that gives none always one of two texts. A text of exactly that
// shape, with plain strings and numbers, is read here by position and only the payload goes
// through the JSON reader; any other text, valid or not, is left to the general reader, so
// that what a text means and every error it gets are the general reader's.

bool take(std::string_view text, std::size_t& at, std::string_view literal) {
  if (text.substr(at, literal.size()) != literal) return false;
  at += literal.size();
  return true;
}

// A JSON string of visible ASCII without escapes, which reads as its characters.
std::optional<std::string_view> take_plain_string(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  for (std::size_t end = at + 1; end < text.size(); ++end) {
    const auto c = static_cast<unsigned char>(text[end]);
    if (c == '"') {
      std::string_view value = text.substr(at + 1, end - at - 1);
      at = end + 1;
      return value;
    }
    if (c == '\\' || c < 0x20 || c > 0x7E) return std::nullopt;
  }
  return std::nullopt;
}

// A JSON number written as a decimal unsigned 32-bit integer: digits, no leading zero.
std::optional<std::uint32_t> take_u32(std::string_view text, std::size_t& at) {
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  std::string_view digits = text.substr(at, end - at);
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  auto value = parse_u32(digits);
  if (value) at = end;
  return value;
}

// On success a payload kept as text is taken out of `message` itself, which is left empty.
bool read_as_sent(std::string& message, Call& call, const PayloadFormOf& form_of) {
  const std::string_view text = message;
  static const std::string key_opening = "{\"" + std::string(names::kInvokeKeyField) + "\":";
  std::size_t at = 0;
  if (!take(text, at, key_opening)) return false;  // and the text is not empty
  auto key = take_plain_string(text, at);
  if (!key || !take(text, at, ",\"cmd\":")) return false;
  auto cmd = take_plain_string(text, at);
  if (!cmd || !take(text, at, ",\"callback\":")) return false;
  auto callback = take_u32(text, at);
  if (!callback || !take(text, at, ",\"error\":")) return false;
  auto error = take_u32(text, at);
  if (!error) return false;
  if (!take(text, at, R"(,"options":{"headers":{},"customProtocolIpcBlocked":true})") &&
      !take(text, at, R"(,"options":{"headers":{},"customProtocolIpcBlocked":false})"))
    return false;
  if (!take(text, at, ",\"payload\":") || text.back() != '}') return false;
  // The payload is one level inside the message, whose depth is what the limit is about.
  std::string_view payload = text.substr(at, text.size() - 1 - at);
  // A command that reads a document gets it read here, once; the same reader either way.
  const bool as_document = form_of && form_of(*cmd) == PayloadForm::Document;
  if (as_document) {
    auto document = parse_json(payload, kMaxJsonDepth - 1);
    if (!document.has_value()) return false;
    call.payload = std::move(document).value();
  } else if (!check_json(payload, kMaxJsonDepth - 1).has_value()) {
    return false;
  }
  // Everything read from the text is copied out before the text is cut down to its payload.
  call.identifier = *cmd;
  call.callback = *callback;
  call.error = *error;
  call.invoke_key = *key;
  if (!as_document) {
    const std::size_t payload_at = at;
    message.pop_back();
    message.erase(0, payload_at);
    call.payload = JsonText{std::move(message)};
  }
  return true;
}

// ----- Any text

base::Result<void, std::string> read_any(std::string_view text, Call& call) {
  auto parsed = parse_json(text);
  if (!parsed.has_value()) return invalid(parsed.error());
  nlohmann::json& json = parsed.value();
  if (!json.is_object()) return invalid("invalid type: expected a message object");

  auto cmd = json.find("cmd");
  if (cmd == json.end()) return invalid("missing field `cmd`");
  if (!cmd->is_string()) return invalid("invalid type for field `cmd`: expected a string");
  call.identifier = cmd->get<std::string>();

  auto callback = callback_field(json, "callback");
  if (!callback.has_value()) return invalid(callback.error());
  call.callback = callback.value();
  auto error = callback_field(json, "error");
  if (!error.has_value()) return invalid(error.error());
  call.error = error.value();

  auto key = json.find(names::kInvokeKeyField);
  if (key == json.end()) return invalid("missing field `" + std::string(names::kInvokeKeyField) + "`");
  if (!key->is_string())
    return invalid("invalid type for field `" + std::string(names::kInvokeKeyField) +
                   "`: expected a string");
  call.invoke_key = key->get<std::string>();

  if (auto options = json.find("options"); options != json.end() && !options->is_null()) {
    if (!options->is_object()) return invalid("invalid type for field `options`: expected an object");
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object())
        return invalid("invalid type for field `options.headers`: expected an object");
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string())
          return invalid("invalid type for header `" + name + "`: expected a string");
        call.headers.push_back({name, value.get<std::string>()});
      }
    }
  }

  auto payload = json.find("payload");
  call.payload = payload == json.end() ? nlohmann::json::object() : std::move(*payload);
  return {};
}

base::Result<Call, std::string> read_message(platform::ScriptMessage& message, bool shortcut,
                                             const PayloadFormOf& form_of = {}) {
  // The shortcut writes into the call only once it has read all of it.
  Call call;
  if (!shortcut || !read_as_sent(message.body, call, form_of)) {
    if (auto read = read_any(message.body, call); !read.has_value()) return invalid(read.error());
  }

  // A page posts every call from the address it has: the last one read is kept, per thread.
  thread_local std::string last_page_text;
  thread_local std::optional<base::url::Url> last_page_url;
  if (!last_page_url || last_page_text != message.page_url) {
    auto page_url = base::url::Url::parse(message.page_url);
    if (!page_url.has_value()) return invalid("the page URL is not a valid URL");
    last_page_url = std::move(page_url).value();
    last_page_text = message.page_url;
  }
  call.page_url = last_page_url;
  call.webview_label = message.webview_label;
  return call;
}

}  // namespace

base::Result<Call, std::string> parse_script_message(platform::ScriptMessage message,
                                                     const PayloadFormOf& form_of) {
  return read_message(message, true, form_of);
}

base::Result<Call, std::string> parse_script_message_in_general(platform::ScriptMessage message) {
  return read_message(message, false);
}

std::string callback_script(std::uint32_t id, std::string_view json_value) {
  static const std::string opening =
      "window." + std::string(names::kBridgeObject) + "." + std::string(names::kCallbackEntry) + "([";
  const std::string number = std::to_string(id);
  std::string script;
  script.reserve(opening.size() + number.size() + json_value.size() + 3);
  script += opening;
  script += number;
  script += ',';
  base::append_json_as_js(script, json_value);
  script += "])";
  return script;
}

std::string byte_array_json(const Bytes& bytes) {
  std::string text;
  text.reserve(bytes.size() * 4 + 2);
  text += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(bytes[i]);
  }
  text += ']';
  return text;
}

namespace {

// Raw bytes per script: the engine holds a few copies of each script it is given, so a reply
// of megabytes goes in parts that it takes one after the other.
constexpr std::size_t kBytesPerScript = std::size_t{3} << 18;  // 1 MiB of base64: whole groups

// window.<bridge object>.<bytes entry>([id,"<base64 of bytes>"(,true while more follow)]).
std::string bytes_callback_script(std::uint32_t id, const std::uint8_t* bytes, std::size_t size,
                                  bool more) {
  static const std::string opening = "window." + std::string(names::kBridgeObject) + "." +
                                     std::string(names::kBytesCallbackEntry) + "([";
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string number = std::to_string(id);
  std::string script;
  script.reserve(opening.size() + number.size() + (size + 2) / 3 * 4 + 10);
  script += opening;
  script += number;
  script += ",\"";
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    const char quad[4] = {kDigits[group >> 18], kDigits[(group >> 12) & 63], kDigits[(group >> 6) & 63],
                          kDigits[group & 63]};
    script.append(quad, 4);
  }
  if (const std::size_t left = size - i; left > 0) {
    const std::uint32_t group = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
    script += kDigits[group >> 18];
    script += kDigits[(group >> 12) & 63];
    script += left == 2 ? kDigits[(group >> 6) & 63] : '=';
    script += '=';
  }
  script += more ? "\",true])" : "\"])";
  return script;
}

}  // namespace

std::vector<std::string> reply_scripts(Reply reply, std::uint32_t callback, std::uint32_t error) {
  std::vector<std::string> scripts;
  switch (reply.kind()) {
    case Reply::Kind::Json: scripts.push_back(callback_script(callback, reply.text())); break;
    case Reply::Kind::Error: scripts.push_back(callback_script(error, reply.text())); break;
    case Reply::Kind::Bytes: {
      const Bytes bytes = std::move(reply).take_data();
      std::size_t at = 0;
      do {
        const std::size_t size = std::min(kBytesPerScript, bytes.size() - at);
        scripts.push_back(
            bytes_callback_script(callback, bytes.data() + at, size, at + size < bytes.size()));
        at += size;
      } while (at < bytes.size());
      break;
    }
  }
  return scripts;
}

std::string console_error_script(const std::string& text) {
  return "console.error(" + base::js_string_literal(text) + ")";
}

}  // namespace bridge
