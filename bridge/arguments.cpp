/*
 * Turns a call's payload into the typed values a command's table declares, or into the error text
 * for the first argument that does not fit. One entry takes a Payload, the other JSON text. Each
 * supplies only a lookup that yields a Member, while ArgumentReader::read holds the shared rules
 * for absence, type and extra checks. The text entry picks single members out of the text and
 * parses the whole document when that yields nothing. Decoded values are stored under views of the
 * table's keys, so the key text must outlive the Arguments.
 */
#include "bridge/arguments.h"

#include <limits>

namespace bridge {

namespace {

// With a 32-bit T, 4294967295 passes, 4294967296 fails the first comparison, -1 fails the sign
// test, and 1.5 falls through to the end, as does 3.0, because the stored kind decides and not the
// value.
template <class T>
bool fits(const nlohmann::json& value) {
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  // A number built from a signed C++ integer is stored as signed even when positive. The sign is
  // tested before the cast, which would turn -1 into a huge unsigned value.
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

// T is the type the JSON must convert to, Stored the variant alternative that keeps it; naming the
// alternative leaves no choice to implicit conversions.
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
      // A value that is not a number skips the range check, so that a string gets the reader's
      // type error here.
      return read_stored<std::uint32_t>(value);
    case ArgType::Number: return read_stored<double>(value);
    // Reading as a vector is what rejects a value that is not an array; the vector then becomes a
    // JSON array again.
    case ArgType::Array: return read_stored<std::vector<nlohmann::json>, nlohmann::json>(value);
    case ArgType::Json: return ArgValue(std::in_place_type<nlohmann::json>, value);
    case ArgType::Text: return ArgValue(JsonText{to_json_text(value)});
  }
  return base::Unexpected{std::string("unknown argument type")};
}

// A member as the table finds it: read into a document, or, for a Text argument of a payload
// that is text, that text alone; neither when the payload lacks it.
struct Member {
  const nlohmann::json* document = nullptr;
  std::string* text = nullptr;  // the reader takes it

  bool absent() const { return document == nullptr && text == nullptr; }
  // Text is not parsed here, so a null is recognised by its spelling.
  bool absent_or_null() const {
    return document != nullptr ? document->is_null() : (!text || *text == "null");
  }
};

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

class ArgumentReader {
 public:
  // `find(index, arg)` is the Member for args[index].
  template <class Find>
  static base::Result<Arguments, ArgumentError> read(std::string_view command,
                                                     const std::vector<Arg>& args, Find&& find) {
    Arguments decoded;
    for (std::size_t index = 0; index < args.size(); ++index) {
      const Arg& arg = args[index];
      const Member member = find(index, arg);
      // Comes before the type is read, so an optional null is skipped instead of failing as a
      // wrong type. A required null goes on: Json accepts it, String reports it.
      if (arg.presence == Presence::Optional && member.absent_or_null()) continue;
      if (member.absent())
        return base::Unexpected{argument_error(command, arg.key,
                                               "command " + std::string(command) +
                                                   " missing required key " + std::string(arg.key))};
      if (member.text != nullptr) {
        decoded.m_values.emplace_back(arg.key, JsonText{std::move(*member.text)});
        continue;
      }
      auto read = read_value(arg.type, *member.document);
      if (!read.has_value()) return base::Unexpected{argument_error(command, arg.key, read.error())};
      // Runs after the type was read, so a check may rely on the value having the declared type.
      if (arg.check != nullptr)
        if (auto detail = arg.check(*member.document))
          return base::Unexpected{argument_error(command, arg.key, *detail)};
      decoded.m_values.emplace_back(arg.key, std::move(read).value());
    }
    return decoded;
  }
};

base::Result<Arguments, ArgumentError> decode_arguments(std::string_view command,
                                                        const std::vector<Arg>& args,
                                                        const Payload& payload) {
  // A command without arguments accepts any payload, bytes included; it also makes args.front()
  // below valid.
  if (args.empty()) return Arguments{};
  if (const auto* text = std::get_if<JsonText>(&payload)) {
    // The text overload needs a mutable JsonText, and the payload is const, hence the copy.
    JsonText own = *text;
    return decode_arguments(command, args, own);
  }
  const auto* json = std::get_if<nlohmann::json>(&payload);
  if (json == nullptr)
    return base::Unexpected{
        argument_error(command, args.front().key,
                       "command " + std::string(command) + " expected a value for key " +
                           std::string(args.front().key) + " but the IPC call used a bytes payload")};
  // A payload that is not an object has no members: required arguments are reported missing,
  // optional ones skipped.
  return ArgumentReader::read(command, args, [&](std::size_t, const Arg& arg) {
    Member member;
    if (json->is_object())
      if (auto it = json->find(arg.key); it != json->end()) member.document = &*it;
    return member;
  });
}

base::Result<Arguments, ArgumentError> decode_arguments(std::string_view command,
                                                        const std::vector<Arg>& args, JsonText& text) {
  if (args.empty()) return Arguments{};
  // The parsed document travels as a JSON payload, so the call takes the lookup branch and cannot
  // come back here. A parse error is passed on without the argument wording.
  const auto whole = [&]() -> base::Result<Arguments, ArgumentError> {
    auto document = parse_json(text.text);
    if (!document.has_value()) return base::Unexpected{ArgumentError{std::move(document).error()}};
    return decode_arguments(command, args, Payload(std::move(document).value()));
  };
  // Built in the order of args, so that members[index] below answers args[index].
  std::vector<WantedMember> wanted;
  wanted.reserve(args.size());
  for (const Arg& arg : args) wanted.push_back({arg.key, arg.type == ArgType::Text});
  auto members = read_members(text.text, wanted);
  if (!members) return whole();
  return ArgumentReader::read(command, args, [&](std::size_t index, const Arg&) {
    Member member;
    // An empty entry leaves both pointers null, which read() takes as absent; otherwise exactly
    // one of them is set.
    if (auto& value = (*members)[index]) {
      member.document = std::get_if<nlohmann::json>(&*value);
      member.text = std::get_if<std::string>(&*value);
    }
    return member;
  });
}

}  // namespace bridge
