#pragma once

// Custom URL schemes on a web context: every request reaches a SchemeHandler with its method,
// headers and whole body; the answer may come from any thread.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/webview.h"

namespace platform::gtk {

// Names the web view that made a request ("" for a view the app does not know) and hands it
// the request's cancellation, for the view to cancel if it goes before the answer.
using WebviewLabelOf =
    std::function<std::string(WebKitWebView*, const std::shared_ptr<SchemeCancellation>&)>;

// Registers `scheme` on `context` as a secure, CORS-enabled scheme served by `handler`.
// Answers are carried to the main context of the calling thread.
void register_uri_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler,
                         WebviewLabelOf label_of);

}  // namespace platform::gtk
