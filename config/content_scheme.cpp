/*
 * Turns the address of a content request into a path, looks that path up in a map of embedded
 * pages and builds the response. requested_path() normalises the address, then
 * answer_content_request() walks a list of candidates and stops at the first hit. The overload
 * that takes an AppContext supplies the map and the security settings from it.
 */
#include "config/content_scheme.h"

#include <string>

#include "base/media_type.h"
#include "base/url/url.h"

namespace config {

namespace {

// The text after the origin: past "scheme:" and, when present, the "//authority".
std::string_view after_origin(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return url;
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) == "//") {
    // The search starts at 2 to step over the slashes of "//" itself. With nothing after the
    // authority the rest is empty, which requested_path() turns into "index.html".
    std::size_t end = rest.find_first_of("/?#", 2);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  return rest;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Compares the type without its parameters, so "text/html; charset=utf-8" counts as HTML; text
// that does not parse does not.
bool is_html(std::string_view content_type) {
  auto type = base::MediaType::parse(content_type);
  return type.has_value() && type->essence() == "text/html";
}

// Appends without replacing: a configured header with the name of one already set gives two
// entries.
void add_extra_headers(const SecuritySettings& security, platform::SchemeResponse& response) {
  if (!security.extra_headers) return;
  for (const platform::Header& header : *security.extra_headers) response.headers.push_back(header);
}

}  // namespace

std::string requested_path(std::string_view request_url) {
  std::string_view path = after_origin(request_url);
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = base::url::percent_decode(path);
  if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

platform::SchemeResponse answer_content_request(const EmbeddedContent& content,
                                                const SecuritySettings& security,
                                                std::string_view request_url) {
  const std::string path = requested_path(request_url);
  // Because "index.html" comes last, an unknown path gets the start page, and the 500 answer is
  // reached only when the map lacks that page too.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  const std::string allow_origin(kContentScheme.origin);
  for (const std::string& candidate : candidates) {
    auto found = content.find(candidate);
    if (found == content.end()) continue;
    platform::SchemeResponse response;
    response.status = 200;
    response.headers.push_back({"Content-Type", found->second.content_type});
    response.headers.push_back({"Access-Control-Allow-Origin", allow_origin});
    // Only HTML documents carry the policy. The nonce and hash merge that served documents
    // would need is not built: this program embeds no document.
    if (is_html(found->second.content_type))
      response.headers.push_back({"Content-Security-Policy", security.content_security_policy});
    add_extra_headers(security, response);
    response.body = std::vector<std::uint8_t>(found->second.bytes.begin(), found->second.bytes.end());
    return response;
  }
  platform::SchemeResponse response;
  response.status = 500;
  response.headers.push_back({"Content-Type", "text/plain"});
  response.headers.push_back({"Access-Control-Allow-Origin", allow_origin});
  add_extra_headers(security, response);
  response.body = bytes_of("asset not found: " + path);
  return response;
}

platform::SchemeResponse answer_content_request(const AppContext& context,
                                                std::string_view request_url) {
  return answer_content_request(context.embedded_content(), context.configuration().security,
                                request_url);
}

}  // namespace config
