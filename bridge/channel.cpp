#include "bridge/channel.h"

#include "bridge/call.h"
#include "bridge/names.h"
#include "bridge/page_scripts.h"

namespace bridge {

namespace {

std::string run_callback(std::uint32_t id, const std::string& value) {
  return "window." + std::string(names::kBridgeObject) + ".runCallback(" + std::to_string(id) +
         ", " + value + ")";
}

std::string byte_array(const Bytes& bytes) {
  std::string out = "[";
  out.reserve(bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

}  // namespace

std::uint32_t ChannelQueue::push(ChannelMessage message) {
  std::uint32_t id = m_next_id.fetch_add(1);
  std::lock_guard lock(m_mutex);
  m_messages[id] = std::move(message);
  return id;
}

std::optional<ChannelMessage> ChannelQueue::take(std::uint32_t data_id) {
  std::lock_guard lock(m_mutex);
  auto it = m_messages.find(data_id);
  if (it == m_messages.end()) return std::nullopt;
  ChannelMessage message = std::move(it->second);
  m_messages.erase(it);
  return message;
}

std::size_t ChannelQueue::size() const {
  std::lock_guard lock(m_mutex);
  return m_messages.size();
}

std::string channel_message_script(std::uint32_t channel_id, std::uint32_t index,
                                   ChannelMessage message, ChannelQueue& queue) {
  const std::string arguments_tail = ", " + std::to_string(index) + ")";
  if (const auto* json = std::get_if<std::string>(&message); json && json->size() < kInlineJsonLimit)
    return run_callback(channel_id, "{ message: " + *json + ", index: " + std::to_string(index) + " }");
  if (const auto* bytes = std::get_if<Bytes>(&message); bytes && bytes->size() < kInlineBytesLimit)
    return page::page_function(page::PageFunction::ChannelBytes) + "(" + std::to_string(channel_id) + ", " +
           byte_array(*bytes) + arguments_tail;

  std::uint32_t data_id = queue.push(std::move(message));
  return page::page_function(page::PageFunction::ChannelFetch) + "(" + std::to_string(channel_id) + ", " +
         std::to_string(data_id) + arguments_tail;
}

std::string channel_end_script(std::uint32_t channel_id, std::uint32_t count) {
  return run_callback(channel_id, "{ end: true, index: " + std::to_string(count) + " }");
}

struct Channel::State {
  State(std::uint32_t i, std::string label, Context& c)
      : id(i), webview_label(std::move(label)), context(c) {}
  ~State() { context.evaluate(webview_label, channel_end_script(id, counter.load())); }
  std::uint32_t id;
  std::string webview_label;
  Context& context;
  std::atomic<std::uint32_t> counter{0};
};

Channel::Channel(std::uint32_t id, std::string webview_label, Context& context)
    : m_state(std::make_shared<State>(id, std::move(webview_label), context)) {}

std::optional<std::uint32_t> Channel::parse_argument(std::string_view text) {
  if (text.substr(0, names::kChannelArgumentPrefix.size()) != names::kChannelArgumentPrefix)
    return std::nullopt;
  return parse_u32(text.substr(names::kChannelArgumentPrefix.size()));
}

std::uint32_t Channel::id() const { return m_state->id; }

void Channel::send(const nlohmann::json& message) const { send_message(to_json_text(message)); }

void Channel::send_bytes(Bytes bytes) const { send_message(std::move(bytes)); }

void Channel::send_message(ChannelMessage message) const {
  // Sends from several threads may reach the page in another order; the index tells the page
  // the order of sending.
  std::uint32_t index = m_state->counter.fetch_add(1);
  m_state->context.evaluate(
      m_state->webview_label,
      channel_message_script(m_state->id, index, std::move(message), m_state->context.channel_queue()));
}

}  // namespace bridge
