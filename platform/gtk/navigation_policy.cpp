#include "platform/gtk/navigation_policy.h"

#include <optional>
#include <string_view>

#include "base/content_disposition.h"

namespace platform::gtk {

bool may_show_response(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return false;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers) return true;  // no HTTP response (a custom scheme's, a file): nothing asked
  // Every Content-Disposition header, joined with ", ": two that disagree are not shown. The
  // text belongs to the headers.
  const char* joined = soup_message_headers_get_list(headers, "Content-Disposition");
  const std::optional<std::string_view> header =
      joined ? std::optional<std::string_view>(joined) : std::nullopt;
  return base::disposition_of(header) == base::Disposition::Inline;
}

}  // namespace platform::gtk
