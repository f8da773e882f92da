#include "bridge/reply.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>

#include <simdjson.h>

namespace bridge {

Reply Reply::json(const nlohmann::json& value) { return Reply(Kind::Json, to_json_text(value), {}); }
Reply Reply::json_text(std::string text) { return Reply(Kind::Json, std::move(text), {}); }
Reply Reply::bytes(Bytes bytes) { return Reply(Kind::Bytes, {}, std::move(bytes)); }
Reply Reply::error_value(const nlohmann::json& value) {
  return Reply(Kind::Error, to_json_text(value), {});
}

std::string to_json_text_in_general(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// ----- The fast writer
//
// Replies reach megabytes, and the general writer decodes every byte of every string through
// its UTF-8 state machine. This one copies each run that needs no escape whole and leaves to
// the general writer only what it would change: a string that is not valid UTF-8 (whose
// replacement characters it places) and the value kinds pages never get (binary, discarded).
// Its text is the general writer's, byte for byte: the fuzz targets compare the two.

// The escapes of the general writer: named ones where JSON has them, else \u00xx.
constexpr std::array<std::string_view, 0x20> kControlEscapes = {
    "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
    "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
    "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
    "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};

bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

void write_string(const std::string& text, std::string& out) {
  if (!is_ascii(text) && !simdjson::validate_utf8(text.data(), text.size())) {
    out += to_json_text_in_general(nlohmann::json(text));
    return;
  }
  out += '"';
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* at = run; at != end; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, at);
    if (c < 0x20) {
      out += kControlEscapes[c];
    } else {
      out += '\\';
      out += static_cast<char>(c);
    }
    run = at + 1;
  }
  out.append(run, end);
  out += '"';
}

template <typename Number>
void write_number(Number number, std::string& out) {
  if constexpr (std::is_floating_point_v<Number>) {
    // No number for what JSON cannot hold.
    if (!std::isfinite(number)) {
      out += "null";
      return;
    }
  }
  std::array<char, 64> digits;
  char* const end = [&] {
    if constexpr (std::is_floating_point_v<Number>) {
      // The general writer's shortest round-tripping form ("1.0", "1e+300").
      return nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), number);
    } else {
      return std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    }
  }();
  out.append(digits.data(), end);
}

void write_value(const nlohmann::json& value, std::string& out) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        write_string(name, out);
        out += ':';
        write_value(member, out);
      }
      out += '}';
      return;
    }
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        write_value(item, out);
      }
      out += ']';
      return;
    }
    case Type::string: write_string(value.get_ref<const std::string&>(), out); return;
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Type::null: out += "null"; return;
    case Type::number_integer: write_number(value.get<std::int64_t>(), out); return;
    case Type::number_unsigned: write_number(value.get<std::uint64_t>(), out); return;
    case Type::number_float: write_number(value.get<double>(), out); return;
    case Type::binary:
    case Type::discarded: break;
  }
  out += to_json_text_in_general(value);
}

}  // namespace

std::string to_json_text(const nlohmann::json& value) {
  std::string text;
  write_value(value, text);
  return text;
}

struct Responder::State {
  State(Sink s, DropSink d) : sink(std::move(s)), on_drop(std::move(d)) {}
  ~State() {
    if (!done.exchange(true) && sink) sink(Reply::error("the command ended without a reply"));
  }
  Sink sink;
  DropSink on_drop;
  std::atomic<bool> done{false};
};

Responder::Responder(Sink sink, DropSink on_drop)
    : m_state(std::make_shared<State>(std::move(sink), std::move(on_drop))) {}

bool Responder::send(Reply reply) const {
  if (m_state->done.exchange(true)) return false;
  if (m_state->sink) m_state->sink(std::move(reply));
  return true;
}

void Responder::drop() const {
  if (m_state->done.exchange(true)) return;
  if (m_state->on_drop) m_state->on_drop();
}

}  // namespace bridge
