#include "bridge/arguments.h"

#include <limits>

namespace bridge {

namespace {

template <class T>
bool fits(const nlohmann::json& value) {
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    return number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<T>::max();
  }
  return false;  // a float
}

// The reader's own texts for a value of the wrong type.
template <class T>
base::Result<T, std::string> read_as(const nlohmann::json& value) {
  try {
    return value.get<T>();
  } catch (const nlohmann::json::exception& e) {
    return base::Unexpected{std::string(e.what())};
  }
}

template <class T, class Stored = T>
base::Result<ArgValue, std::string> read_stored(const nlohmann::json& value) {
  auto read = read_as<T>(value);
  if (!read.has_value()) return base::Unexpected{read.error()};
  return ArgValue(std::in_place_type<Stored>, std::move(read).value());
}

base::Result<ArgValue, std::string> read_value(ArgType type, const nlohmann::json& value) {
  switch (type) {
    case ArgType::String: return read_stored<std::string>(value);
    case ArgType::Unsigned32:
      // The reader converts numbers to any integer type without a range check; -1 must not
      // become 4294967295, nor 1.5 become 1.
      if (value.is_number() && !fits<std::uint32_t>(value))
        return base::Unexpected{"invalid value: " + value.dump() + ", expected an integer in range"};
      return read_stored<std::uint32_t>(value);
    case ArgType::Number: return read_stored<double>(value);
    case ArgType::Array: return read_stored<std::vector<nlohmann::json>, nlohmann::json>(value);
    case ArgType::Json: return ArgValue(std::in_place_type<nlohmann::json>, value);
  }
  return base::Unexpected{std::string("unknown argument type")};
}

}  // namespace

ArgumentError argument_error(std::string_view command, std::string_view key, std::string_view detail) {
  return ArgumentError{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                       "`: " + std::string(detail)};
}

const Arguments::Value* Arguments::find_value(std::string_view key) const {
  for (const auto& [name, value] : m_values)
    if (name == key) return &value;
  return nullptr;
}

base::Result<Arguments, ArgumentError> decode_arguments(std::string_view command,
                                                        const std::vector<Arg>& args,
                                                        const Payload& payload) {
  Arguments decoded;
  if (args.empty()) return decoded;
  const auto* json = std::get_if<nlohmann::json>(&payload);
  for (const Arg& arg : args) {
    if (json == nullptr)
      return base::Unexpected{argument_error(command, arg.key,
                                             "command " + std::string(command) +
                                                 " expected a value for key " + std::string(arg.key) +
                                                 " but the IPC call used a bytes payload")};
    const nlohmann::json* value = nullptr;
    if (json->is_object()) {
      auto it = json->find(arg.key);
      if (it != json->end()) value = &*it;
    }
    if (arg.presence == Presence::Optional && (value == nullptr || value->is_null())) continue;
    if (value == nullptr)
      return base::Unexpected{argument_error(command, arg.key,
                                             "command " + std::string(command) +
                                                 " missing required key " + std::string(arg.key))};
    auto read = read_value(arg.type, *value);
    if (!read.has_value()) return base::Unexpected{argument_error(command, arg.key, read.error())};
    if (arg.check != nullptr)
      if (auto detail = arg.check(*value))
        return base::Unexpected{argument_error(command, arg.key, *detail)};
    decoded.m_values.emplace_back(arg.key, std::move(read).value());
  }
  return decoded;
}

}  // namespace bridge
