/*
 * Reads a custom-scheme request into a Call and builds the responses that go back over the scheme.
 * parse_scheme_request takes the URL, content type, invoke key, Origin, callback ids and body in
 * that order and returns at the first failure, so the order decides which error a request with
 * several faults gets. That failure travels as a SchemeFailure, which failure_response writes as
 * plain text, while a finished Reply goes through reply_response. Nothing is kept between
 * requests.
 */
#include "bridge/scheme_request.h"

#include "base/media_type.h"
#include "base/url/url.h"
#include "base/utf8.h"
#include "bridge/names.h"

namespace bridge {

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";

// The view returned on success points into the request's own header, so it is good only while
// request.headers stays in place.
base::Result<std::string_view, SchemeFailure> required_text_header(
    const platform::SchemeRequest& request, std::string_view name) {
  const auto* header = find_header(request.headers, name);
  if (header == nullptr)
    return base::Unexpected{SchemeFailure{500, "missing " + std::string(name) + " header"}};
  if (!is_visible_ascii(header->value))
    return base::Unexpected{SchemeFailure{500, std::string(name) + " header value must be a string"}};
  return std::string_view(header->value);
}

base::Result<std::uint32_t, SchemeFailure> callback_header(const platform::SchemeRequest& request,
                                                           std::string_view name) {
  auto text = required_text_header(request, name);
  if (!text.has_value()) return base::Unexpected{text.error()};
  auto id = parse_u32(text.value());
  if (!id)
    return base::Unexpected{
        SchemeFailure{500, std::string(name) + " header value must be a numeric string"}};
  return *id;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  if (!base::utf8::replace_ill_formed(bytes, out)) out.assign(bytes);
  return out;
}

std::string identifier_from_url(std::string_view url) {
  std::string_view rest = url;
  if (auto colon = rest.find(':'); colon != std::string_view::npos) rest.remove_prefix(colon + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto authority_end = rest.find_first_of("/?#");
    rest.remove_prefix(authority_end == std::string_view::npos ? rest.size() : authority_end);
  }
  auto path_end = rest.find_first_of("?#");
  if (path_end != std::string_view::npos) rest = rest.substr(0, path_end);
  // One slash goes and no more, so a path of "//a" gives "/a".
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // Decoding comes after the cuts, so an encoded "?" or "/" is part of the identifier and does not
  // end the path. The UTF-8 repair comes last because decoding can yield arbitrary bytes.
  return replace_invalid_utf8(base::url::percent_decode(rest));
}

base::Result<Call, SchemeFailure> parse_scheme_request(platform::SchemeRequest request,
                                                       const PayloadFormOf& form_of) {
  Call call;
  call.identifier = identifier_from_url(request.url);

  // Content type: an unreadable header counts as none.
  std::string essence(kOctetStream);
  // Without a usable header the body is taken as raw bytes. A readable value that does not parse
  // as a media type is refused instead.
  if (const auto* header = find_header(request.headers, "Content-Type");
      header != nullptr && is_visible_ascii(header->value)) {
    auto media_type = base::MediaType::parse(header->value);
    if (!media_type.has_value()) return base::Unexpected{SchemeFailure{500, "unknown content type"}};
    // The essence leaves out parameters, so "application/json; charset=utf-8" still compares equal
    // to kJson below.
    essence = media_type.value().essence();
  }

  auto key = required_text_header(request, names::kInvokeKeyHeader);
  if (!key.has_value()) return base::Unexpected{key.error()};
  // Copied, because the view points into headers that are moved away at the end.
  call.invoke_key = std::string(key.value());

  const auto* origin = find_header(request.headers, "Origin");
  if (origin == nullptr) return base::Unexpected{SchemeFailure{500, "missing Origin header"}};
  if (!is_visible_ascii(origin->value))
    return base::Unexpected{SchemeFailure{500, "Origin header value must be a string"}};
  auto page_url = base::url::Url::parse(origin->value);
  if (!page_url.has_value())
    return base::Unexpected{SchemeFailure{500, "Origin header is not a valid URL"}};
  call.page_url = std::move(page_url).value();

  auto callback = callback_header(request, names::kCallbackHeader);
  if (!callback.has_value()) return base::Unexpected{callback.error()};
  call.callback = callback.value();
  auto error = callback_header(request, names::kErrorHeader);
  if (!error.has_value()) return base::Unexpected{error.error()};
  call.error = error.value();

  if (essence == kOctetStream) {
    call.payload = std::move(request.body).take_bytes();
  } else if (essence == kJson) {
    // An empty body would not parse as JSON; here it stands for a call without arguments.
    if (request.body.empty()) {
      call.payload = nlohmann::json::object();
    } else {
      const std::string_view text = request.body.text();
      // The same reader either way, so the same texts pass and fail with the same errors.
      if (form_of && form_of(call.identifier) == PayloadForm::Document) {
        auto document = parse_json(text);
        if (!document.has_value())
          return base::Unexpected{SchemeFailure{500, std::move(document).error()}};
        call.payload = std::move(document).value();
      } else {
        if (auto valid = check_json(text); !valid.has_value())
          return base::Unexpected{SchemeFailure{500, valid.error()}};
        // `text` views this body, so the check has to be finished before the body is moved out.
        call.payload = JsonText{std::move(request.body).take_text()};
      }
    }
  } else {
    return base::Unexpected{SchemeFailure{500, "content type " + essence + " is not implemented"}};
  }

  // Moved last: the lookups above all read request.headers.
  call.headers = std::move(request.headers);
  return call;
}

// Scripts of another origin can read only a few basic response headers unless the rest are named,
// hence the exposed status header. The headers are appended, so call this once per response.
void add_cors_headers(platform::SchemeResponse& response) {
  response.headers.push_back({"Access-Control-Allow-Origin", "*"});
  response.headers.push_back(
      {"Access-Control-Expose-Headers", std::string(names::kResponseStatusHeader)});
}

// A page's calls carry headers of their own, such as the invoke key and callback ids, which makes
// the browser ask first; the wildcard lets them through.
platform::SchemeResponse preflight_response() {
  platform::SchemeResponse response;
  response.status = 200;
  add_cors_headers(response);
  response.headers.push_back({"Access-Control-Allow-Headers", "*"});
  return response;
}

platform::SchemeResponse failure_response(const SchemeFailure& failure) {
  platform::SchemeResponse response;
  response.status = failure.status;
  add_cors_headers(response);
  response.headers.push_back({"Content-Type", "text/plain"});
  response.body = failure.message;
  return response;
}

// An Error reply also goes out with HTTP status 200; the page tells it from a success by the "ok"
// or "error" in the status header. Errors are JSON text, so they share the JSON branch below.
platform::SchemeResponse reply_response(Reply reply) {
  platform::SchemeResponse response;
  response.status = 200;
  add_cors_headers(response);
  const bool ok = reply.kind() != Reply::Kind::Error;
  response.headers.push_back({std::string(names::kResponseStatusHeader), ok ? "ok" : "error"});
  if (reply.kind() == Reply::Kind::Bytes) {
    response.headers.push_back({"Content-Type", std::string(kOctetStream)});
    response.body = std::move(reply).take_data();
  } else {
    response.headers.push_back({"Content-Type", std::string(kJson)});
    response.body = std::move(reply).take_text();
  }
  return response;
}

}  // namespace bridge
