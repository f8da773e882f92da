#include "bridge/modules/channel_module.h"

#include "bridge/channel.h"
#include "bridge/names.h"

namespace bridge::modules {

// The data id comes in a header, not in the payload: the command declares no arguments.
ChannelModule::ChannelModule()
    : Module(std::string(names::kChannelModule),
             {{std::string(names::kChannelFetchCommand), Execution::Immediate, {}, [](Invocation i) {
                 fetch(i);
               }}}) {}

void ChannelModule::fetch(const Invocation& invocation) {
  const auto* header = invocation.header(names::kChannelIdHeader);
  std::optional<ChannelDataId> data_id;
  if (header != nullptr) data_id = parse_channel_data_id(header->value);
  if (!data_id) return (void)invocation.reply_error("missing channel id header");

  // The policy lets every page fetch, so the queue answers only the webview the data was
  // sent to, and only while the page it was sent to is there.
  auto message = invocation.context->channel_queue().take(invocation.webview_label, *data_id);
  if (!message) return (void)invocation.reply_error("data not found");
  if (auto* bytes = std::get_if<Bytes>(&*message))
    invocation.reply(Reply::bytes(std::move(*bytes)));
  else
    invocation.reply(Reply::json_text(std::get<std::string>(std::move(*message))));
}

}  // namespace bridge::modules
