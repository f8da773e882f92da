#pragma once

// Channels: streams from a command to a page callback. Small messages go inline in one
// evaluated script; large ones wait in the queue until the page they were sent to fetches
// them. Queued data belongs to that page load: a navigation, a reload or the window's close
// releases it, and no later page can fetch it.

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

#include "base/result.h"
#include "bridge/context.h"
#include "bridge/reply.h"

namespace bridge {

// JSON text or raw bytes.
using ChannelMessage = std::variant<std::string, Bytes>;

inline constexpr std::size_t kInlineJsonLimit = 8192;   // JSON of this size or more is fetched
inline constexpr std::size_t kInlineBytesLimit = 1024;  // raw data of this size or more too

// Data ids are drawn at random below 2^53, so that the page can hold them as numbers and no
// page can guess another's.
using ChannelDataId = std::uint64_t;
inline constexpr ChannelDataId kChannelDataIdLimit = ChannelDataId{1} << 53;

// A page that never fetches what it is sent must not grow the process without end.
inline constexpr std::size_t kMaxQueuedChannelBytes = 32 * 1024 * 1024;

// Page loads of one webview are numbered from 0; the number moves on when a new document
// replaces the page.
using PageLoad = std::uint64_t;

class ChannelQueue {
 public:
  explicit ChannelQueue(std::size_t byte_limit = kMaxQueuedChannelBytes);

  PageLoad current_page(const std::string& webview_label) const;
  // Stores the message for that page load of the webview under a fresh data id. Fails, and
  // stores nothing, when that page has gone, when the queue would hold more than its byte
  // limit, or when the system gives no random bytes; what is queued already stays.
  base::Result<ChannelDataId, std::string> push(const std::string& webview_label, PageLoad page,
                                                ChannelMessage message);
  // Removes and returns the message when that webview's current page holds that id.
  std::optional<ChannelMessage> take(const std::string& webview_label, ChannelDataId data_id);
  // The webview's page has gone: its data is released, and channels of it queue nothing more.
  void release_page(const std::string& webview_label);

  std::size_t size() const;
  std::size_t queued_bytes() const;

 private:
  struct Entry {
    std::string webview_label;
    ChannelMessage message;
  };

  const std::size_t m_byte_limit;
  mutable std::mutex m_mutex;
  std::map<ChannelDataId, Entry> m_messages;
  std::map<std::string, PageLoad, std::less<>> m_pages;
  std::size_t m_queued_bytes = 0;
};

// What the page's script carries: the message itself, or the id it is queued under.
using ChannelPayload = std::variant<ChannelMessage, ChannelDataId>;

// Queues the message when it is too large to pass through script text.
base::Result<ChannelPayload, std::string> channel_payload(ChannelMessage message,
                                                          const std::string& webview_label,
                                                          PageLoad page, ChannelQueue& queue);
// The script that passes message number `index` to the page's channel callback.
std::string channel_message_script(std::uint32_t channel_id, std::uint32_t index,
                                   const ChannelPayload& payload);
std::string channel_end_script(std::uint32_t channel_id, std::uint32_t count);

// "1234": the data id as the page sends it back in the fetch command's header.
std::optional<ChannelDataId> parse_channel_data_id(std::string_view text);

// The native end of a channel, made for the page load that made the call. Copies share one
// end; when the last goes, the page hears the end with the number of messages sent. Sending
// is thread-safe; a message that cannot be queued is not sent, takes no index, and its
// error is the sender's to report.
class Channel {
 public:
  Channel(std::uint32_t id, std::string webview_label, Context& context);

  // "__CHANNEL__:" + decimal id, as the page writes a channel in command arguments.
  static std::optional<std::uint32_t> parse_argument(std::string_view text);

  [[nodiscard]] base::Result<void, std::string> send(const nlohmann::json& message) const;
  [[nodiscard]] base::Result<void, std::string> send_bytes(Bytes bytes) const;

 private:
  struct State;
  base::Result<void, std::string> send_message(ChannelMessage message) const;
  std::shared_ptr<State> m_state;
};

}  // namespace bridge
