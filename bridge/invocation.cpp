#include "bridge/invocation.h"

namespace bridge {

ArgumentError argument_error(std::string_view command, std::string_view key, std::string_view detail) {
  return ArgumentError{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                       "`: " + std::string(detail)};
}

base::Result<const nlohmann::json*, ArgumentError> Invocation::find_arg(std::string_view key) const {
  const auto* json = std::get_if<nlohmann::json>(&payload);
  if (json == nullptr)
    return base::Unexpected{argument_error(
        command, key,
        "command " + command + " expected a value for key " + std::string(key) +
            " but the IPC call used a bytes payload")};
  if (!json->is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = json->find(key);
  if (it == json->end()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

}  // namespace bridge
