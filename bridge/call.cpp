#include "bridge/call.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include <simdjson.h>

#include "base/js_string.h"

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
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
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

base::Result<nlohmann::json, std::string> parse_json_in_general(std::string_view text,
                                                                std::size_t max_depth) {
  // The reader takes a NUL byte for the end of its input and would accept "{}\0garbage" as
  // "{}". No JSON text holds a raw NUL (inside strings it must be escaped), so one anywhere
  // makes the whole text unreadable.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return base::Unexpected{"JSON text holds a NUL byte at offset " + std::to_string(nul)};
  if (nesting_depth(text) > max_depth)
    return base::Unexpected{"JSON nesting is deeper than " + std::to_string(max_depth) + " levels"};
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return base::Unexpected{std::string(e.what())};
  }
}

namespace {

// ----- The fast reader
//
// Page payloads reach megabytes, where the general reader spends several times what the
// engine does to carry them. simdjson reads the same grammar strictly (UTF-8, surrogates,
// control characters, one value and blanks only) in one pass that also refuses a raw NUL
// and nesting past the limit, so no separate scan is needed. Whatever it refuses goes to
// the general reader, whose error the page gets as before; so does what it cannot represent
// (integers past 64 bits, which the general reader makes doubles) and a leading byte order
// mark, which the general reader skips.

// A text up to this size is read by the thread's own parser, which keeps its buffers for the
// next call; a larger one by a parser of its own, whose buffers (several times the text)
// go with it instead of staying with the thread.
constexpr std::size_t kKeptParserCapacity = std::size_t{256} << 10;

// The parser for a text of `size`: the thread's own, or one made in `own`.
template <typename Parser>
Parser& parser_for(std::size_t size, std::unique_ptr<Parser>& own) {
  thread_local Parser kept;
  if (size <= kKeptParserCapacity) return kept;
  own = std::make_unique<Parser>();
  return *own;
}

// Reads `text` and hands the root element to `use`, or returns false.
template <typename Use>
bool fast_read(std::string_view text, std::size_t max_depth, Use&& use) {
  std::unique_ptr<simdjson::dom::parser> own;
  simdjson::dom::parser& parser = parser_for(text.size(), own);
  // Its depth counts a level for the values inside the deepest array or object, but none
  // for an empty one: at the same limit it refuses a text one level short of it whose
  // deepest array holds something (which the general reader then reads), and never takes
  // one that is too deep.
  const std::size_t depth = max_depth;
  const std::size_t capacity = own ? text.size() : kKeptParserCapacity;
  if (parser.max_depth() != depth || parser.capacity() < capacity)
    if (parser.allocate(capacity, depth) != simdjson::SUCCESS) return false;
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return false;
  use(root);
  return true;
}

// The document the general reader makes of the same text: a non-negative integer is
// unsigned, a negative one signed, and of repeated names in an object the last one counts.
nlohmann::json to_document(simdjson::dom::element element) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      nlohmann::json array = nlohmann::json::array();
      auto& items = array.get_ref<nlohmann::json::array_t&>();
      simdjson::dom::array source;
      if (element.get(source) != simdjson::SUCCESS) break;
      items.reserve(source.size());
      for (simdjson::dom::element item : source) items.push_back(to_document(item));
      return array;
    }
    case Type::OBJECT: {
      nlohmann::json object = nlohmann::json::object();
      auto& members = object.get_ref<nlohmann::json::object_t&>();
      simdjson::dom::object source;
      if (element.get(source) != simdjson::SUCCESS) break;
      for (simdjson::dom::key_value_pair member : source)
        members[std::string(member.key)] = to_document(member.value);
      return object;
    }
    case Type::INT64: {
      const std::int64_t value = element.get_int64().value_unsafe();
      if (value >= 0) return nlohmann::json(static_cast<std::uint64_t>(value));
      return nlohmann::json(value);
    }
    case Type::UINT64: return nlohmann::json(element.get_uint64().value_unsafe());
    case Type::DOUBLE: return nlohmann::json(element.get_double().value_unsafe());
    case Type::STRING: return nlohmann::json(std::string(element.get_string().value_unsafe()));
    case Type::BOOL: return nlohmann::json(element.get_bool().value_unsafe());
    case Type::NULL_VALUE: break;
  }
  return nlohmann::json(nullptr);
}

}  // namespace

base::Result<nlohmann::json, std::string> parse_json(std::string_view text, std::size_t max_depth) {
  nlohmann::json document;
  if (fast_read(text, max_depth, [&](simdjson::dom::element root) { document = to_document(root); }))
    return document;
  return parse_json_in_general(text, max_depth);
}

base::Result<void, std::string> check_json(std::string_view text, std::size_t max_depth) {
  if (fast_read(text, max_depth, [](simdjson::dom::element) {})) return {};
  auto read = parse_json_in_general(text, max_depth);
  if (!read.has_value()) return base::Unexpected{std::move(read).error()};
  return {};
}

namespace {

// The text of `value` as the page wrote it, without the blanks after it. An array or object
// is skipped over whole on the structural index: its contents are never read, which is the
// point.
bool value_text(simdjson::ondemand::value value, std::string_view& text) {
  simdjson::ondemand::json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return false;
  if (type == simdjson::ondemand::json_type::object) {
    simdjson::ondemand::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS ||
        object.raw_json().get(text) != simdjson::SUCCESS)
      return false;
  } else if (type == simdjson::ondemand::json_type::array) {
    simdjson::ondemand::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS ||
        array.raw_json().get(text) != simdjson::SUCCESS)
      return false;
  } else {
    text = value.raw_json_token();
  }
  while (!text.empty() && base::is_json_space(text.back())) text.remove_suffix(1);
  return true;
}

}  // namespace

// The on-demand reader finds members without reading the rest. It checks only what it reads,
// which is why the text must already be known to be valid; the fast reader's whole-text
// check would cost this again, and writing a member out of its record several times more.
std::optional<std::vector<std::optional<MemberValue>>> read_members(
    std::string& text, const std::vector<WantedMember>& wanted) {
  std::vector<std::optional<MemberValue>> found(wanted.size());
  // Valid text that opens otherwise holds no object; one that opens with anything but a
  // value (a byte order mark) is the general reader's.
  const auto opening = std::find_if_not(text.begin(), text.end(), base::is_json_space);
  if (opening == text.end()) return std::nullopt;
  if (*opening != '{') {
    if (std::string_view("[\"-0123456789tfn").find(*opening) == std::string_view::npos)
      return std::nullopt;
    return found;
  }
  // The reader reads whole blocks past the end: the padding is written, not only reserved,
  // and taken off again before the text goes back.
  const std::size_t size = text.size();
  text.append(simdjson::SIMDJSON_PADDING, ' ');
  struct Unpad {
    std::string& text;
    std::size_t size;
    ~Unpad() { text.resize(size); }
  } unpad{text, size};
  std::unique_ptr<simdjson::ondemand::parser> own;
  simdjson::ondemand::parser& parser = parser_for(size, own);
  simdjson::ondemand::document document;
  if (parser.iterate(simdjson::padded_string_view(text.data(), size, text.size())).get(document) !=
      simdjson::SUCCESS)
    return std::nullopt;
  simdjson::ondemand::object object;
  if (document.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  for (auto member : object) {
    simdjson::ondemand::field field;
    std::string_view name;
    if (std::move(member).get(field) != simdjson::SUCCESS ||
        field.unescaped_key().get(name) != simdjson::SUCCESS)
      return std::nullopt;
    const auto named = std::find_if(wanted.begin(), wanted.end(),
                                    [&](const WantedMember& one) { return one.name == name; });
    // A member no one asked for is skipped when the loop moves on.
    if (named == wanted.end()) continue;
    std::string_view value;
    if (!value_text(field.value(), value)) return std::nullopt;
    auto& slot = found[static_cast<std::size_t>(named - wanted.begin())];
    if (named->as_text) {
      slot.emplace(std::in_place_type<std::string>, value);
      continue;
    }
    auto document_of = parse_json(value);
    if (!document_of.has_value()) return std::nullopt;
    slot.emplace(std::in_place_type<nlohmann::json>, std::move(document_of).value());
  }
  return found;
}

base::Result<Payload, std::string> payload_document(Payload payload) {
  auto* text = std::get_if<JsonText>(&payload);
  if (text == nullptr) return payload;
  auto document = parse_json(text->text);
  if (!document.has_value()) return base::Unexpected{std::move(document).error()};
  return Payload(std::move(document).value());
}

}  // namespace bridge
