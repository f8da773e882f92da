#pragma once

// The web view's answers to responses, apart from the signal plumbing: what the view may show
// of a response that arrived for a frame.

#include <webkit2/webkit2.h>

namespace platform::gtk {

// Whether the response may be shown in its frame. Not when the view cannot show its media
// type, nor when it asks to be saved (Content-Disposition other than inline): either would
// be a download, and nothing is ever downloaded, so it is neither shown nor saved, and the
// frame stays on the page it had.
bool may_show_response(WebKitResponsePolicyDecision* decision);

}  // namespace platform::gtk
