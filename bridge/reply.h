#pragma once

// What a call gets back, and the one-shot, thread-safe way of sending it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bridge {

using Bytes = std::vector<std::uint8_t>;

class Reply {
 public:
  enum class Kind { Json, Bytes, Error };

  static Reply json(const nlohmann::json& value);
  // `text` must already be JSON.
  static Reply json_text(std::string text);
  static Reply bytes(Bytes bytes);
  static Reply error_value(const nlohmann::json& value);
  // The bridge's own errors: JSON strings.
  static Reply error(std::string_view message) {
    return error_value(nlohmann::json(std::string(message)));
  }

  Kind kind() const { return m_kind; }
  // JSON text for Json and Error.
  const std::string& text() const { return m_text; }
  std::string take_text() && { return std::move(m_text); }
  const Bytes& data() const { return m_bytes; }
  Bytes take_data() && { return std::move(m_bytes); }

 private:
  Reply(Kind kind, std::string text, Bytes bytes)
      : m_kind(kind), m_text(std::move(text)), m_bytes(std::move(bytes)) {}
  Kind m_kind;
  std::string m_text;
  Bytes m_bytes;
};

// JSON text of a value; invalid UTF-8 in strings is replaced rather than thrown on, because
// native strings (window titles, paths) need not be valid UTF-8.
std::string to_json_text(const nlohmann::json& value);
// The same text through the JSON library's own writer: what to_json_text must match.
std::string to_json_text_in_general(const nlohmann::json& value);

// Sends a call's reply once. Copies share one state: the first send wins, later sends do
// nothing, from any thread. When the last copy goes without a send, the call is answered with
// an error, so that no call is left without its one reply.
class Responder {
 public:
  using Sink = std::function<void(Reply)>;
  using DropSink = std::function<void()>;

  // `on_drop` runs instead of `sink` when the call is dropped without a reply.
  explicit Responder(Sink sink, DropSink on_drop = {});

  // True when this send was the one that went out.
  bool send(Reply reply) const;
  // The call gets no reply at all (a dropped call); later sends do nothing.
  void drop() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace bridge
