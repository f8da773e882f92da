#include "bridge/reply.h"

#include <atomic>

namespace bridge {

Reply Reply::json(const nlohmann::json& value) { return Reply(Kind::Json, to_json_text(value), {}); }
Reply Reply::json_text(std::string text) { return Reply(Kind::Json, std::move(text), {}); }
Reply Reply::bytes(Bytes bytes) { return Reply(Kind::Bytes, {}, std::move(bytes)); }
Reply Reply::error_value(const nlohmann::json& value) {
  return Reply(Kind::Error, to_json_text(value), {});
}

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
