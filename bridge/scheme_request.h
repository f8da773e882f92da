#pragma once

// The custom-scheme transport: reading a request into a Call and writing the responses.

#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/call.h"
#include "bridge/module.h"
#include "bridge/reply.h"
#include "platform/webview.h"

namespace bridge {

// A request refused before dispatch: its status and the text of the body.
struct SchemeFailure {
  int status = 500;
  std::string message;
  bool operator==(const SchemeFailure&) const = default;
};

// The identifier a request names: its URL's path without the leading "/", percent-decoded,
// invalid UTF-8 replaced.
std::string identifier_from_url(std::string_view url);

// Replaces each ill-formed UTF-8 sequence with U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// The steps from the identifier to the payload, for a POST request. Labels are left empty
// for the caller, which found the webview. Taken by value: a raw body moves into the call.
// `form_of` tells how the command an identifier names takes JSON: a document is read here,
// once, and any other payload only checked and kept as text (so without `form_of`).
base::Result<Call, SchemeFailure> parse_scheme_request(platform::SchemeRequest request,
                                                       const PayloadFormOf& form_of = {});

// Every response on the scheme carries these, so that a remote page may read the status.
void add_cors_headers(platform::SchemeResponse& response);

platform::SchemeResponse preflight_response();
platform::SchemeResponse failure_response(const SchemeFailure& failure);
// Raw bytes move into the response.
platform::SchemeResponse reply_response(Reply reply);

}  // namespace bridge
