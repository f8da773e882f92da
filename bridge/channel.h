#pragma once

// Channels: streams from a command to a page callback. Small messages go inline in one
// evaluated script; large ones wait in the process-wide queue until the page fetches them.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/context.h"
#include "bridge/reply.h"

namespace bridge {

// JSON text or raw bytes.
using ChannelMessage = std::variant<std::string, Bytes>;

inline constexpr std::size_t kInlineJsonLimit = 8192;   // JSON of this size or more is fetched
inline constexpr std::size_t kInlineBytesLimit = 1024;  // raw data of this size or more too

class ChannelQueue {
 public:
  // Stores the message under a fresh data id.
  std::uint32_t push(ChannelMessage message);
  // Removes and returns the message; nothing when no message has that id.
  std::optional<ChannelMessage> take(std::uint32_t data_id);
  std::size_t size() const;

 private:
  std::atomic<std::uint32_t> m_next_id{0};
  mutable std::mutex m_mutex;
  std::map<std::uint32_t, ChannelMessage> m_messages;
};

// The script that passes message number `index` to the page's channel callback, queueing the
// message when it is too large to go inline.
std::string channel_message_script(std::uint32_t channel_id, std::uint32_t index,
                                   ChannelMessage message, ChannelQueue& queue);
std::string channel_end_script(std::uint32_t channel_id, std::uint32_t count);

// The native end of a channel. Copies share one end; when the last goes, the page hears the
// end with the number of messages sent. Sending is thread-safe.
class Channel {
 public:
  Channel(std::uint32_t id, std::string webview_label, Context& context);

  // "__CHANNEL__:" + decimal id, as the page writes a channel in command arguments.
  static std::optional<std::uint32_t> parse_argument(std::string_view text);

  std::uint32_t id() const;
  void send(const nlohmann::json& message) const;
  void send_bytes(Bytes bytes) const;

 private:
  struct State;
  void send_message(ChannelMessage message) const;
  std::shared_ptr<State> m_state;
};

}  // namespace bridge
