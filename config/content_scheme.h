#pragma once

// The shell's own content scheme. It serves the embedded page content, of which this program
// has none, so every request gets the "asset not found" answer.

#include <algorithm>
#include <array>
#include <string_view>

#include "config/build_settings.h"
#include "config/context.h"
#include "platform/webview.h"

namespace config {

namespace detail {
template <const std::string_view&... Parts>
struct JoinedText {
  static constexpr auto storage = [] {
    std::array<char, (Parts.size() + ... + 0) + 1> text{};
    std::size_t at = 0;
    ((std::copy(Parts.begin(), Parts.end(), text.begin() + at), at += Parts.size()), ...);
    return text;
  }();
  static constexpr std::string_view value{storage.data(), storage.size() - 1};
};
inline constexpr std::string_view kSchemeName = "quorvane";
inline constexpr std::string_view kSchemeSeparator = "://";
}  // namespace detail

struct ContentSchemeName {
  std::string_view scheme;
  std::string_view host;
  std::string_view origin;  // scheme "://" host, as a page on it sees its origin
};

// The access policy counts calls from this origin as local.
inline constexpr ContentSchemeName kContentScheme{
    detail::kSchemeName, build::kLoopbackHost,
    detail::JoinedText<detail::kSchemeName, detail::kSchemeSeparator, build::kLoopbackHost>::value};

// The path a request names: text after the origin up to "?" or "#", one trailing "/"
// removed, percent-decoded, one leading "/" removed; empty means "index.html".
std::string requested_path(std::string_view request_url);

// The answer to one request on the content scheme: the first of the path, path + ".html",
// path + "/index.html" and "index.html" found in `content`; when none is, status 500 with
// "asset not found: " + path. HTML documents carry the security settings' policy.
platform::SchemeResponse answer_content_request(const EmbeddedContent& content,
                                                const SecuritySettings& security,
                                                std::string_view request_url);
// The same with the context's embedded content and security settings.
platform::SchemeResponse answer_content_request(const AppContext& context, std::string_view request_url);

}  // namespace config
