#pragma once

// A command's arguments as its table declares them, read from the payload by key before the
// command runs, with the texts the page gets when they do not fit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "bridge/call.h"

namespace bridge {

// The full text the page gets: "invalid args `key` for command `cmd`: detail".
struct ArgumentError {
  std::string message;
  bool operator==(const ArgumentError&) const = default;
};

ArgumentError argument_error(std::string_view command, std::string_view key, std::string_view detail);

// What an argument must be, and the C++ type the command reads it as.
enum class ArgType {
  String,      // std::string
  Unsigned32,  // std::uint32_t; a float or a number out of range is an error
  Number,      // double
  Array,       // nlohmann::json holding an array
  Json,        // nlohmann::json, any value (null included)
  // JsonText, any value as JSON text: for a value a command only passes on. Read from a
  // payload that is text, it is that text, and nothing of it is read into a document.
  Text,
};
// An optional argument may be absent or null; the command then finds no value.
enum class Presence { Required, Optional };

struct Arg {
  // Further check of a value of the right type: the detail of the argument error, or nothing.
  // Not for a Text argument, which is never read.
  using Check = std::optional<std::string> (*)(const nlohmann::json& value);

  std::string_view key;
  ArgType type = ArgType::Json;
  Presence presence = Presence::Required;
  Check check = nullptr;
};

// A decoded value: the C++ type of its ArgType.
using ArgValue = std::variant<std::string, std::uint32_t, double, nlohmann::json, JsonText>;

class Arguments {
 public:
  // The value of an argument the command's table declares with the type that reads as T.
  // Asking for an undeclared key or another type is a fault of the command, not of the page.
  template <class T>
  const T& get(std::string_view key) const {
    return std::get<T>(*find_value(key));
  }
  // Null when the optional argument was absent or null.
  template <class T>
  const T* find(std::string_view key) const {
    const Value* value = find_value(key);
    return value ? std::get_if<T>(value) : nullptr;
  }

 private:
  using Value = ArgValue;
  friend class ArgumentReader;
  const Value* find_value(std::string_view key) const;

  std::vector<std::pair<std::string_view, Value>> m_values;
};

// Reads `args` from the payload in their order; the first that does not fit is the error.
base::Result<Arguments, ArgumentError> decode_arguments(std::string_view command,
                                                        const std::vector<Arg>& args,
                                                        const Payload& payload);
// The same from a payload's text, reading into a document only the members the table names
// that are not Text. `text` is the same afterwards.
base::Result<Arguments, ArgumentError> decode_arguments(std::string_view command,
                                                        const std::vector<Arg>& args, JsonText& text);

}  // namespace bridge
