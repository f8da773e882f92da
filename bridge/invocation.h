#pragma once

// One call as a command receives it: its arguments, where it came from, the grants that let
// it in, and the one reply it must send.

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "bridge/acl/access_policy.h"
#include "bridge/call.h"
#include "bridge/context.h"
#include "bridge/reply.h"

namespace bridge {

// The full text the page gets: "invalid args `key` for command `cmd`: detail".
struct ArgumentError {
  std::string message;
  bool operator==(const ArgumentError&) const = default;
};

ArgumentError argument_error(std::string_view command, std::string_view key, std::string_view detail);

struct Invocation {
  std::string identifier;  // as the page sent it
  std::string command;     // the command name inside its module
  Payload payload;
  std::vector<platform::Header> headers;
  std::string webview_label;
  std::string window_label;
  acl::Scopes scopes;
  Responder responder;
  Context* context = nullptr;

  // The argument under `key`, read as T.
  template <class T>
  base::Result<T, ArgumentError> arg(std::string_view key) const {
    auto value = find_arg(key);
    if (!value.has_value()) return base::Unexpected{value.error()};
    if (value.value() == nullptr)
      return base::Unexpected{argument_error(command, key, "command " + command + " missing required key " + std::string(key))};
    return convert<T>(key, *value.value());
  }
  // Absent (or null) is no error.
  template <class T>
  base::Result<std::optional<T>, ArgumentError> optional_arg(std::string_view key) const {
    auto value = find_arg(key);
    if (!value.has_value()) return base::Unexpected{value.error()};
    if (value.value() == nullptr || value.value()->is_null()) return std::optional<T>();
    auto converted = convert<T>(key, *value.value());
    if (!converted.has_value()) return base::Unexpected{converted.error()};
    return std::optional<T>(std::move(converted).value());
  }

  const platform::Header* header(std::string_view name) const { return find_header(headers, name); }

  bool reply(Reply reply) const { return responder.send(std::move(reply)); }
  bool reply_json(const nlohmann::json& value) const { return reply(Reply::json(value)); }
  bool reply_error(std::string_view message) const { return reply(Reply::error(message)); }

 private:
  template <class T>
  static bool fits(const nlohmann::json& value) {
    if (value.is_number_unsigned())
      return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (value.is_number_integer()) {
      auto number = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) return number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<T>::max();
      else return number >= std::numeric_limits<T>::min() && number <= std::numeric_limits<T>::max();
    }
    return false;  // a float
  }

  // Null when the payload has no such key; an error for a bytes payload.
  base::Result<const nlohmann::json*, ArgumentError> find_arg(std::string_view key) const;

  template <class T>
  base::Result<T, ArgumentError> convert(std::string_view key, const nlohmann::json& value) const {
    // The reader converts numbers to any integer type without a range check; -1 must not
    // become 4294967295, nor 1.5 become 1.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      if (value.is_number() && !fits<T>(value))
        return base::Unexpected{argument_error(command, key, "invalid value: " + value.dump() +
                                                                 ", expected an integer in range")};
    }
    try {
      return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
      return base::Unexpected{argument_error(command, key, e.what())};
    }
  }
};

}  // namespace bridge
