#pragma once

// A web view inside a window. Every method is for the main thread only; other threads reach
// it through App::post.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/resources.h"
#include "platform/types.h"

namespace platform {

class Webview {
 public:
  virtual ~Webview() = default;

  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;

  // Evaluates `script` in the main frame without waiting for its result; errors thrown by
  // the script stay in the page.
  virtual Result<void> evaluate_script(std::string script) = 0;
  // The main frame's current address.
  virtual std::string url() const = 0;
  virtual Result<void> navigate(const std::string& url) = 0;

  // Relative to the window's content area, logical.
  virtual Result<PhysicalPosition> position() const = 0;
  virtual Result<PhysicalSize> size() const = 0;

  virtual Result<void> print() = 0;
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

struct SchemeRequest {
  std::string webview_label;
  std::string method;
  std::string url;
  // In the order received; names as sent (compare case-insensitively).
  std::vector<Header> headers;
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  int status = 200;
  std::vector<Header> headers;  // Content-Type among them
  std::vector<std::uint8_t> body;
};

// Answers one request. May be called on any thread, exactly once; the backend carries the
// answer to the main thread. A responder dropped without being called answers 500.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A string a page posted to a script message handler (values that are not strings are
// dropped by the backend). `page_url` is the address of the page that posted it.
struct ScriptMessage {
  std::string webview_label;
  std::string page_url;
  std::string body;
};
using MessageHandler = std::function<void(ScriptMessage)>;

}  // namespace platform
