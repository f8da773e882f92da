#pragma once

// A web view inside a window. Every method is for the main thread only; other threads reach
// it through App::post.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/resources.h"
#include "platform/types.h"

namespace platform {

// What a browser's keys do to the page it shows.
enum class PageAction {
  Reload,
  // Opens the view's find bar over the page (or, when it is open, gives it the focus).
  FindInPage,
};

class Webview {
 public:
  virtual ~Webview() = default;

  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;

  // Evaluates `script` in the main frame without waiting for its result; errors thrown by
  // the script stay in the page.
  virtual Result<void> evaluate_script(std::string script) = 0;
  // Evaluates a script that sends the page elsewhere (sets its location). While the engine
  // has a navigation of the main frame started and not yet shown, a navigation the script
  // schedules is dropped if that one's document arrives first; when it did, the script runs
  // again in the new document. Superseded by a later one.
  virtual Result<void> evaluate_navigation_script(std::string script) = 0;
  // The main frame's current address.
  virtual std::string url() const = 0;
  virtual Result<void> navigate(const std::string& url) = 0;

  // Relative to the window's content area, in physical pixels as the window's geometry.
  virtual Result<PhysicalPosition> position() const = 0;
  virtual Result<PhysicalSize> size() const = 0;

  virtual Result<void> print() = 0;
  virtual Result<void> perform(PageAction action) = 0;
  virtual Result<void> toggle_devtools() = 0;

  // What the current page created. A new document in the main frame (a navigation, a reload)
  // releases it, so that nothing a page made outlives the page.
  virtual ResourceTable& resources() = 0;
};

// A request the page made on one of the program's URL schemes.
struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// The engine may give up a request before it has its answer (the page went away, the view
// closed). From then on the request's responder does nothing when called and holds nothing
// of the engine's. Thread-safe.
class SchemeCancellation {
 public:
  bool is_cancelled() const;
  // Runs `listener` once when the request is given up (at once, here, if it already is) and
  // then destroys it; a request answered first destroys it unrun with the request.
  void on_cancel(std::function<void()> listener);
  // For backends: the engine gave the request up.
  void cancel();

 private:
  mutable std::mutex m_mutex;
  bool m_cancelled = false;
  std::vector<std::function<void()>> m_listeners;
};

// A request's or a response's bytes, held as bytes or as text: either way they pass between
// the engine, the transports and the commands as they are, so that megabytes of JSON are not
// copied from the one form into the other on the way.
class Body {
 public:
  Body() = default;
  // Not explicit: a body is given as the bytes or the text it is.
  Body(std::vector<std::uint8_t> bytes) : m_storage(std::move(bytes)) {}
  Body(std::string text) : m_storage(std::move(text)) {}

  const std::uint8_t* data() const {
    return std::visit(
        [](const auto& held) { return reinterpret_cast<const std::uint8_t*>(held.data()); }, m_storage);
  }
  std::size_t size() const {
    return std::visit([](const auto& held) { return held.size(); }, m_storage);
  }
  bool empty() const { return size() == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size(); }
  std::string_view text() const { return {reinterpret_cast<const char*>(data()), size()}; }

  // The bytes or the text taken out: moved when held in that form, else copied.
  std::vector<std::uint8_t> take_bytes() && {
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&m_storage)) return std::move(*bytes);
    return {begin(), end()};
  }
  std::string take_text() && {
    if (auto* text = std::get_if<std::string>(&m_storage)) return std::move(*text);
    return std::string(text());
  }

 private:
  std::variant<std::vector<std::uint8_t>, std::string> m_storage;
};

struct SchemeRequest {
  std::string webview_label;
  std::string method;
  std::string url;
  // In the order received; names as sent (compare case-insensitively).
  std::vector<Header> headers;
  // Held as text when its Content-Type says it is text (text/*, JSON), as bytes otherwise;
  // either reads the same.
  Body body;
  // Shared by every copy of the request and by its responder.
  std::shared_ptr<SchemeCancellation> cancellation = std::make_shared<SchemeCancellation>();
};

struct SchemeResponse {
  int status = 200;
  std::vector<Header> headers;  // Content-Type among them
  Body body;
};

// Answers one request. May be called on any thread, exactly once; the backend carries the
// answer to the main thread. A responder dropped without being called answers 500; one
// called after the request was cancelled does nothing.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A string a page posted to a script message handler (values that are not strings are
// dropped by the backend). `page_url` is the address of the main frame's page; `frame_url`
// is the address of the frame that posted, where the engine says which one did (absent
// otherwise: WebKitGTK does not tell).
struct ScriptMessage {
  std::string webview_label;
  std::string page_url;
  std::string body;
  std::optional<std::string> frame_url;
};
using MessageHandler = std::function<void(ScriptMessage)>;

}  // namespace platform
