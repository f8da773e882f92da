#include "bridge/script_message.h"

#include <limits>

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

}  // namespace

base::Result<Call, std::string> parse_script_message(const platform::ScriptMessage& message) {
  auto parsed = parse_json(message.body);
  if (!parsed.has_value()) return invalid(parsed.error());
  const nlohmann::json& json = parsed.value();
  if (!json.is_object()) return invalid("invalid type: expected a message object");

  Call call;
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
  call.payload = payload == json.end() ? nlohmann::json::object() : *payload;

  auto page_url = base::url::Url::parse(message.page_url);
  if (!page_url.has_value()) return invalid("the page URL is not a valid URL");
  call.page_url = std::move(page_url).value();
  call.webview_label = message.webview_label;
  return call;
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
  script += json_value;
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

std::string reply_script(const Reply& reply, std::uint32_t callback, std::uint32_t error) {
  switch (reply.kind()) {
    case Reply::Kind::Json: return callback_script(callback, reply.text());
    case Reply::Kind::Error: return callback_script(error, reply.text());
    case Reply::Kind::Bytes: return callback_script(callback, byte_array_json(reply.data()));
  }
  return {};
}

std::string console_error_script(const std::string& text) {
  return "console.error(" + base::js_string_literal(text) + ")";
}

}  // namespace bridge
