// Untrusted scheme requests: method, URL, headers and body from the input, through the
// request reader, dispatch and the response writer.
//
// Input: method "\n" url "\n" then header lines "name: value" up to an empty line, then body.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/scheme_request.h"
#include "bridge/script_message.h"
#include "tests/bridge/fuzz/fuzz_context.h"

namespace {

std::string_view take_line(std::string_view& input) {
  auto end = input.find('\n');
  std::string_view line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  platform::SchemeRequest request;
  request.webview_label = "main";
  request.method = std::string(take_line(input));
  request.url = std::string(take_line(input));
  while (!input.empty()) {
    std::string_view line = take_line(input);
    if (line.empty()) break;
    auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value =
        colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.push_back({std::string(name), std::string(value)});
  }
  request.body = std::string(input.begin(), input.end());
  bridge::fuzz::compare_json_readers(input);
  bridge::fuzz::compare_json_writers(input);
  bridge::fuzz::compare_argument_readers(input);

  (void)bridge::identifier_from_url(request.url);
  auto call = bridge::parse_scheme_request(request);
  // A document read at once passes and fails where the checked text does, with its error.
  auto document = bridge::parse_scheme_request(request, [](std::string_view) {
    return bridge::PayloadForm::Document;
  });
  if (document.has_value() != call.has_value()) __builtin_trap();
  if (!call.has_value() && !(document.error() == call.error())) __builtin_trap();
  if (!call.has_value()) {
    auto response = bridge::failure_response(call.error());
    if (response.body.size() != call.error().message.size()) __builtin_trap();
    return 0;
  }
  call.value().webview_label = "main";
  call.value().window_label = "main";
  bridge::Responder responder([](bridge::Reply reply) {
    (void)bridge::reply_response(reply);
    (void)bridge::reply_scripts(reply, 1, 2);
  });
  bridge::fuzz::dispatcher().dispatch(std::move(call).value(), responder);
  bridge::fuzz::context().events()->forget_webview("main");
  return 0;
}
