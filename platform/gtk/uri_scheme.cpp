#include "platform/gtk/uri_scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

#include "base/media_type.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_loop.h"

namespace platform::gtk {
namespace {

struct Route {
  SchemeHandler handler;
  WebviewLabelOf label_of;
  GRefPtr<GMainContext> main_context;
};

// The backend's own failure answers. Readable from any origin, so that a page on another
// origin sees the failure instead of a network error; the text gives nothing away.
SchemeResponse failure(std::string_view text) {
  return SchemeResponse{500,
                        {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}},
                        std::string(text)};
}

// The body as GLib bytes that own it: a reply of megabytes is not copied once more.
GRefPtr<GBytes> body_bytes(Body body) {
  if (body.empty()) return GRefPtr<GBytes>::adopt(g_bytes_new(nullptr, 0));
  auto* owned = new Body(std::move(body));
  return GRefPtr<GBytes>::adopt(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<Body*>(data); }, owned));
}

// Main thread only: hands the answer to WebKit.
void finish_request(WebKitURISchemeRequest* request, SchemeResponse answer) {
  const gint64 size = static_cast<gint64>(answer.body.size());
  auto bytes = body_bytes(std::move(answer.body));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        soup_status_get_phrase(static_cast<guint>(answer.status)));
  // The content type travels in the header object: WebKit drops a separately set one
  // once headers are given.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const Header& header : answer.headers)
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes `headers`
  // Without its own content type WebKit decides from the body alone, and a document it then
  // takes for something it cannot show is refused by the response policy. Both steps are
  // needed with WebKitGTK 2.50; this one can go once the engine takes the MIME type from the
  // header object's Content-Type too.
  for (const Header& header : answer.headers)
    if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response.get(), header.value.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Shared by every copy of one request's responder. The first answer wins; when the last
// copy goes without any answer, the page gets a 500 rather than a request that hangs. A
// cancelled request is answered by no one: the engine has let it go.
class Answer : public std::enable_shared_from_this<Answer> {
 public:
  Answer(GObjectPtr<WebKitURISchemeRequest> request, GRefPtr<GMainContext> main_context)
      : m_request(std::move(request)), m_main_context(std::move(main_context)) {}
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() {
    if (!m_answered.exchange(true)) deliver(failure("the request was dropped without an answer"));
  }

  // After construction, when weak_from_this() works. Cancellation comes on the main thread.
  void watch(SchemeCancellation& cancellation) {
    cancellation.on_cancel([weak = weak_from_this()] {
      if (auto answer = weak.lock(); answer && !answer->m_answered.exchange(true))
        answer->m_request.reset();
    });
  }

  void respond(SchemeResponse response) {
    if (m_answered.exchange(true)) return;
    deliver(std::move(response));
  }

 private:
  // Runs on any thread. The request reference moves into the task, so that WebKit's object
  // is released on the main thread only. An answer given on the main thread itself (a
  // command that ran at once) is handed over at once rather than one loop turn later.
  void deliver(SchemeResponse response) {
    if (g_main_context_is_owner(m_main_context.get())) {
      GObjectPtr<WebKitURISchemeRequest> request = std::move(m_request);
      finish_request(request.get(), std::move(response));
      return;
    }
    post_to_loop(m_main_context.get(),
                 [request = std::move(m_request), response = std::move(response)]() mutable {
                   finish_request(request.get(), std::move(response));
                 });
  }

  GObjectPtr<WebKitURISchemeRequest> m_request;
  GRefPtr<GMainContext> m_main_context;
  std::atomic<bool> m_answered{false};
};

// Whether a body of this Content-Type is held as text: the transports hand JSON on as text.
bool is_text_type(const std::vector<Header>& headers) {
  for (const Header& header : headers) {
    if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") != 0) continue;
    auto media_type = base::MediaType::parse(header.value);
    if (!media_type.has_value()) return false;
    const base::MediaType& type = media_type.value();
    return type.type() == "text" || (type.type() == "application" && type.subtype() == "json");
  }
  return false;
}

struct PendingRequest {
  std::shared_ptr<Route> route;
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> body;
  SchemeRequest data;
  // The body as it arrives, in the form it is handed on in.
  std::variant<std::vector<std::uint8_t>, std::string> arriving;

  // Room for `more` bytes at the end of the body, to be cut back with `keep`.
  std::uint8_t* grow(std::size_t more) {
    return std::visit(
        [&](auto& held) {
          const std::size_t had = held.size();
          held.resize(had + more);
          return reinterpret_cast<std::uint8_t*>(held.data()) + had;
        },
        arriving);
  }
  void keep(std::size_t size) {
    std::visit([&](auto& held) { held.resize(size); }, arriving);
  }
  std::size_t size() const {
    return std::visit([](const auto& held) { return held.size(); }, arriving);
  }
};

void dispatch(std::unique_ptr<PendingRequest> pending) {
  pending->data.body = std::visit([](auto& held) { return Body(std::move(held)); }, pending->arriving);
  auto answer = std::make_shared<Answer>(std::move(pending->request), pending->route->main_context);
  answer->watch(*pending->data.cancellation);
  SchemeResponder responder = [answer](SchemeResponse response) {
    answer->respond(std::move(response));
  };
  pending->route->handler(std::move(pending->data), std::move(responder));
}

constexpr gsize kBodyChunk = 64 * 1024;

void fail_body(const PendingRequest& pending, const GError* error) {
  std::string message =
      std::string("the request body could not be read: ") + (error ? error->message : "unknown error");
  finish_request(pending.request.get(), failure(message));
}

void read_body(std::unique_ptr<PendingRequest> pending);

void on_body_chunk(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(data));
  GError* error = nullptr;
  auto chunk =
      GRefPtr<GBytes>::adopt(g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &error));
  GUniquePtr<GError> failed(error);
  if (chunk.get() == nullptr) {
    fail_body(*pending, failed.get());
    return;
  }
  gsize size = 0;
  auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk.get(), &size));
  if (size == 0) {
    dispatch(std::move(pending));
    return;
  }
  std::memcpy(pending->grow(size), bytes, size);
  read_body(std::move(pending));
}

// Takes what the stream can give without blocking. True when the request is settled (the
// body is complete and dispatched, or it failed); false when the rest must be waited for.
// WebKit holds a small body in memory: reading it here saves a loop turn per chunk and one
// for the end of the stream.
bool read_available(std::unique_ptr<PendingRequest>& pending) {
  auto* stream = G_POLLABLE_INPUT_STREAM(pending->body.get());
  for (;;) {
    const std::size_t had = pending->size();
    std::uint8_t* room = pending->grow(kBodyChunk);
    GError* error = nullptr;
    const gssize got =
        g_pollable_input_stream_read_nonblocking(stream, room, kBodyChunk, nullptr, &error);
    pending->keep(had + static_cast<std::size_t>(std::max<gssize>(got, 0)));
    GUniquePtr<GError> failed(error);
    if (got > 0) continue;
    if (got == 0) {
      dispatch(std::move(pending));
      return true;
    }
    if (g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) return false;
    fail_body(*pending, failed.get());
    return true;
  }
}

// Never blocks the main loop: what is not readable at once is read asynchronously.
void read_body(std::unique_ptr<PendingRequest> pending) {
  GInputStream* stream = pending->body.get();
  if (G_IS_POLLABLE_INPUT_STREAM(stream) &&
      g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream)) && read_available(pending))
    return;
  g_input_stream_read_bytes_async(stream, kBodyChunk, G_PRIORITY_DEFAULT, nullptr, on_body_chunk,
                                  pending.release());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto pending = std::make_unique<PendingRequest>();
  pending->route = *static_cast<std::shared_ptr<Route>*>(data);
  pending->request = GObjectPtr<WebKitURISchemeRequest>::retain(request);

  SchemeRequest& out = pending->data;
  out.webview_label =
      pending->route->label_of(webkit_uri_scheme_request_get_web_view(request), out.cancellation);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  out.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.headers.push_back({name, value});
  }

  if (is_text_type(out.headers)) pending->arriving = std::string();
  pending->body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (pending->body.get() == nullptr) {
    dispatch(std::move(pending));
    return;
  }
  read_body(std::move(pending));
}

}  // namespace

void register_uri_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler,
                         WebviewLabelOf label_of) {
  auto route = std::make_shared<Route>();
  route->handler = std::move(handler);
  route->label_of = std::move(label_of);
  route->main_context = GRefPtr<GMainContext>::adopt(g_main_context_ref_thread_default());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         new std::shared_ptr<Route>(std::move(route)),
                                         [](gpointer data) {
                                           delete static_cast<std::shared_ptr<Route>*>(data);
                                         });

  // Pages served over https would otherwise see the scheme as mixed content, and remote
  // origins could not read its answers.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace platform::gtk
