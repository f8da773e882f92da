// Untrusted message-handler texts: the whole input is the posted string, through the message
// reader, dispatch and the reply scripts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/script_message.h"
#include "tests/bridge/fuzz/fuzz_context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::ScriptMessage message{"main", "https://app.quorvane.example/",
                                  std::string(reinterpret_cast<const char*>(data), size)};
  auto call = bridge::parse_script_message(message);
  if (!call.has_value()) {
    (void)bridge::console_error_script(call.error());
    return 0;
  }
  call.value().window_label = "main";
  bridge::Responder responder([](bridge::Reply reply) { (void)bridge::reply_script(reply, 1, 2); });
  bridge::fuzz::dispatcher().dispatch(std::move(call).value(), responder);
  bridge::fuzz::context().events()->forget_webview("main");
  return 0;
}
