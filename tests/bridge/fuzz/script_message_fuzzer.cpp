// Untrusted message-handler texts: the whole input is the posted string, through the message
// reader, dispatch and the reply scripts. The reader's shortcut for the transport's own texts
// must read every text exactly as the general reader does, and the fast JSON reader every
// text as the general JSON reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/script_message.h"
#include "tests/bridge/fuzz/fuzz_context.h"

namespace {

// The payload as a document, whichever form the reader left it in.
bridge::Payload document_of(const bridge::Payload& payload) {
  auto document = bridge::payload_document(payload);
  if (!document.has_value()) std::abort();  // the reader checked it
  return std::move(document).value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::ScriptMessage message{"main", "https://app.quorvane.example/",
                                  std::string(reinterpret_cast<const char*>(data), size)};
  bridge::fuzz::compare_json_readers(message.body);
  bridge::fuzz::compare_json_writers(message.body);
  bridge::fuzz::compare_argument_readers(message.body);
  auto call = bridge::parse_script_message(message);
  auto general = bridge::parse_script_message_in_general(message);
  // The same with the payload read into a document at once, for a command that takes one.
  auto read = bridge::parse_script_message(message, [](std::string_view) {
    return bridge::PayloadForm::Document;
  });
  if (call.has_value() != general.has_value() || read.has_value() != general.has_value()) std::abort();
  if (!call.has_value() && (call.error() != general.error() || read.error() != general.error()))
    std::abort();
  if (read.has_value() && document_of(read.value().payload) != document_of(general.value().payload))
    std::abort();
  if (call.has_value()) {
    const bridge::Call& a = call.value();
    const bridge::Call& b = general.value();
    if (a.identifier != b.identifier || a.callback != b.callback || a.error != b.error ||
        a.invoke_key != b.invoke_key || a.headers != b.headers ||
        document_of(a.payload) != document_of(b.payload) || a.page_url->href() != b.page_url->href())
      std::abort();
  }
  if (!call.has_value()) {
    (void)bridge::console_error_script(call.error());
    return 0;
  }
  call.value().window_label = "main";
  bridge::Responder responder([](bridge::Reply reply) { (void)bridge::reply_scripts(reply, 1, 2); });
  bridge::fuzz::dispatcher().dispatch(std::move(call).value(), responder);
  bridge::fuzz::context().events()->forget_webview("main");
  return 0;
}
