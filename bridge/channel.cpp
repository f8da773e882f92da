/*
 * Carries messages from a native sender to a page callback, either inside the evaluated script or
 * through a queue the page fetches from. A send lets channel_payload pick the route, draws the
 * next index from the state that copies of a channel share, and hands the result to the context.
 * Queued messages are tied to a webview label and a page load number, so release_page both frees
 * them and makes later pushes for the old load fail. One mutex guards the queue's maps and byte
 * total together. The end script is sent by the shared state's destructor.
 */
#include "bridge/channel.h"

#include <array>
#include <charconv>

#include "base/entropy.h"

#include "bridge/call.h"
#include "bridge/names.h"
#include "bridge/page_scripts.h"
#include "bridge/script_message.h"

namespace bridge {

namespace {

std::size_t message_size(const ChannelMessage& message) {
  return std::visit([](const auto& m) { return m.size(); }, message);
}

// Folds eight random bytes into 64 bits, first byte highest. The limit 2^53 divides 2^64, so the
// remainder keeps the low 53 bits and favours no id.
base::Result<ChannelDataId, std::string> random_data_id() {
  std::array<std::uint8_t, 8> bytes{};
  QUORVANE_TRY(base::fill_random(bytes));
  ChannelDataId id = 0;
  for (std::uint8_t byte : bytes) id = (id << 8) | byte;
  return id % kChannelDataIdLimit;
}

}  // namespace

ChannelQueue::ChannelQueue(std::size_t byte_limit) : m_byte_limit(byte_limit) {}

// A label that has released no page has no entry and counts as load 0; looking it up adds none.
PageLoad ChannelQueue::current_page(const std::string& webview_label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_pages.find(webview_label);
  return it == m_pages.end() ? 0 : it->second;
}

base::Result<ChannelDataId, std::string> ChannelQueue::push(const std::string& webview_label,
                                                            PageLoad page, ChannelMessage message) {
  const std::size_t size = message_size(message);
  std::lock_guard lock(m_mutex);
  auto current = m_pages.find(webview_label);
  // Checked under the lock that release_page takes, so a page cannot go between this test and the
  // store and leave data behind.
  if ((current == m_pages.end() ? 0 : current->second) != page)
    return base::Unexpected{std::string("the page this channel was opened for has gone")};
  // Subtracting cannot wrap, because the queued total never passes the limit. With a limit of 100
  // and 70 bytes queued, a message of 30 fits and one of 31 is refused.
  if (size > m_byte_limit - m_queued_bytes)
    return base::Unexpected{"channel data queue is full: a message of " + std::to_string(size) +
                            " bytes would take it past its limit of " + std::to_string(m_byte_limit) +
                            " bytes (" + std::to_string(m_queued_bytes) + " bytes wait to be fetched)"};
  ChannelDataId id = 0;
  // Draws again on an id already in use: emplace would keep the old entry, and the new message
  // would be lost though its bytes were counted.
  do {
    id = QUORVANE_TRY(random_data_id());
  } while (m_messages.contains(id));
  m_messages.emplace(id, Entry{webview_label, std::move(message)});
  m_queued_bytes += size;
  return id;
}

std::optional<ChannelMessage> ChannelQueue::take(const std::string& webview_label,
                                                 ChannelDataId data_id) {
  std::lock_guard lock(m_mutex);
  auto it = m_messages.find(data_id);
  // Another webview's data answers as if it did not exist: ids say nothing to a stranger.
  if (it == m_messages.end() || it->second.webview_label != webview_label) return std::nullopt;
  // The size is measured on the message after it has been moved out, since the entry's own copy no
  // longer has a reliable one.
  ChannelMessage message = std::move(it->second.message);
  m_queued_bytes -= message_size(message);
  m_messages.erase(it);
  return message;
}

void ChannelQueue::release_page(const std::string& webview_label) {
  std::lock_guard lock(m_mutex);
  // The first release creates the entry at 0 and makes it 1, so channels opened under load 0 stop
  // matching in push.
  ++m_pages[webview_label];
  std::erase_if(m_messages, [&](const auto& entry) {
    if (entry.second.webview_label != webview_label) return false;
    m_queued_bytes -= message_size(entry.second.message);
    return true;
  });
}

std::size_t ChannelQueue::size() const {
  std::lock_guard lock(m_mutex);
  return m_messages.size();
}

std::size_t ChannelQueue::queued_bytes() const {
  std::lock_guard lock(m_mutex);
  return m_queued_bytes;
}

base::Result<ChannelPayload, std::string> channel_payload(ChannelMessage message,
                                                          const std::string& webview_label,
                                                          PageLoad page, ChannelQueue& queue) {
  // Both limits are exclusive: JSON of 8191 bytes goes inline and 8192 is queued; raw data changes
  // over between 1023 and 1024.
  if (const auto* json = std::get_if<std::string>(&message); json && json->size() < kInlineJsonLimit)
    return ChannelPayload(std::move(message));
  if (const auto* bytes = std::get_if<Bytes>(&message); bytes && bytes->size() < kInlineBytesLimit)
    return ChannelPayload(std::move(message));
  return ChannelPayload(QUORVANE_TRY(queue.push(webview_label, page, std::move(message))));
}

std::string channel_message_script(std::uint32_t channel_id, std::uint32_t index,
                                   const ChannelPayload& payload) {
  const std::string arguments_tail = ", " + std::to_string(index) + ")";
  // For channel 7, data id 42 and index 3 the arguments are (7, 42, 3); the page gets the id here,
  // not the data.
  if (const auto* data_id = std::get_if<ChannelDataId>(&payload))
    return page::page_function(page::PageFunction::ChannelFetch) + "(" + std::to_string(channel_id) +
           ", " + std::to_string(*data_id) + arguments_tail;
  const auto& message = std::get<ChannelMessage>(payload);
  if (const auto* json = std::get_if<std::string>(&message))
    return callback_script(channel_id,
                           "{\"message\":" + *json + ",\"index\":" + std::to_string(index) + "}");
  return page::page_function(page::PageFunction::ChannelBytes) + "(" + std::to_string(channel_id) +
         ", " + byte_array_json(std::get<Bytes>(message)) + arguments_tail;
}

// The whole text must be a decimal number below the limit: "12x" fails because parsing stops
// before the end, and "9007199254740992" fails because it is 2^53 itself.
std::optional<ChannelDataId> parse_channel_data_id(std::string_view text) {
  ChannelDataId id = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  auto [at, error] = std::from_chars(text.data(), end, id);
  if (error != std::errc{} || at != end || id >= kChannelDataIdLimit) return std::nullopt;
  return id;
}

// Indexes start at 0, so after three messages, numbered 0 to 2, the end carries index 3 and the
// page can tell whether earlier ones are still to come.
std::string channel_end_script(std::uint32_t channel_id, std::uint32_t count) {
  return callback_script(channel_id, "{\"end\":true,\"index\":" + std::to_string(count) + "}");
}

// Shared by the copies of a channel. The member order matters: page is looked up with the
// webview_label member, which must be initialised first because the parameter has been moved from.
struct Channel::State {
  State(std::uint32_t i, std::string label, Context& c)
      : id(i),
        webview_label(std::move(label)),
        page(c.channel_queue().current_page(webview_label)),
        context(c) {}
  // Runs on whichever thread drops the last copy, so the context must outlive every copy of the
  // channel.
  ~State() { context.evaluate(webview_label, channel_end_script(id, counter.load())); }
  std::uint32_t id;
  std::string webview_label;
  PageLoad page;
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

base::Result<void, std::string> Channel::send(const nlohmann::json& message) const {
  return send_message(to_json_text(message));
}

base::Result<void, std::string> Channel::send_bytes(Bytes bytes) const {
  return send_message(std::move(bytes));
}

base::Result<void, std::string> Channel::send_message(ChannelMessage message) const {
  // The payload is settled before an index is drawn, so a refused message leaves no gap: if one
  // fails after index 4, the next accepted message takes 5.
  auto payload = QUORVANE_TRY(channel_payload(std::move(message), m_state->webview_label, m_state->page,
                                              m_state->context.channel_queue()));
  // Sends from several threads may reach the page in another order; the index tells the page
  // the order of sending.
  std::uint32_t index = m_state->counter.fetch_add(1);
  // Small JSON messages of one turn reach the page together.
  if (const auto* message = std::get_if<ChannelMessage>(&payload)) {
    // Only inline JSON takes the callback route; inline bytes and queued ids need a page function
    // of their own and go on to evaluate below.
    if (const auto* json = std::get_if<std::string>(message)) {
      m_state->context.run_callback(m_state->webview_label, m_state->id,
                                    "{\"message\":" + *json + ",\"index\":" + std::to_string(index) +
                                        "}");
      return {};
    }
  }
  m_state->context.evaluate(m_state->webview_label, channel_message_script(m_state->id, index, payload));
  return {};
}

}  // namespace bridge
