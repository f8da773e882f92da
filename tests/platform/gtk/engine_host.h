#pragma once

// A host for tests that need the real engine: runs the GTK backend with one window whose web
// view has the page scripts, schemes, message handlers and services a test gives it, loads a
// page (from a built-in test scheme or any address), and lets the test evaluate script
// expressions synchronously while the main loop keeps running.
//
// Needs a display and a session bus: run the test binary under xvfb-run and dbus-run-session
// (tests/platform/gtk/CMakeLists.txt shows how). Main thread only.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.h"

namespace tests::gtk {

// Pages of `EngineOptions::pages` are served on this scheme: kPageOrigin + path.
inline constexpr const char* kPageScheme = "engine-test";
inline constexpr const char* kPageOrigin = "engine-test://pages";

struct EngineOptions {
  std::vector<platform::PageScript> page_scripts;
  std::vector<std::shared_ptr<platform::ServiceModule>> services;
  std::vector<std::pair<std::string, platform::SchemeHandler>> schemes;
  std::vector<std::pair<std::string, platform::MessageHandler>> message_handlers;
  platform::Handlers handlers;
  // Path ("/index.html") to HTML text, served with status 200; other paths get 404.
  std::map<std::string, std::string> pages = {{"/index.html", "<!doctype html><title>t</title>"}};
  // Answers the other paths of the page scheme, in place of the 404, and may keep the
  // responder to answer later.
  platform::SchemeHandler other_pages;
  // Where the window starts: kPageOrigin + start_path unless start_url is given.
  std::string start_path = "/index.html";
  std::optional<std::string> start_url;
  platform::WindowOptions window;
  std::string identifier = "org.example.engine-test";
  std::optional<platform::MenuBar> menu;
  std::vector<std::string> notification_origins;
};

struct EvalResult {
  bool ok = false;
  std::string json;   // JSON text of the value when ok
  std::string error;  // the exception's message otherwise, or "timed out"
};

class EngineSession {
 public:
  EngineSession(platform::App& app, std::string label, std::string start_url = "");

  platform::App& app() { return m_app; }
  platform::Window& window();
  platform::Webview& webview();

  // Evaluates a script expression in the main frame (a promise is awaited) and returns its
  // JSON text; the loop runs meanwhile, so native handlers can answer.
  EvalResult eval(const std::string& expression,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Runs the loop until `done` holds or `timeout` passes; returns whether it held.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Runs the loop for `duration`.
  void pump(std::chrono::milliseconds duration);
  // Waits until the main frame shows `url` (the start address when empty) and has loaded.
  bool wait_for_load(const std::string& url = "",
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Runs xdotool with `args` (real X input: pointer moves, clicks, keys) without blocking the
  // loop, and waits for it to end. Note: "mousemove --sync" waits for a move, so it never
  // returns when the pointer is already there; move elsewhere first.
  bool xdotool(std::vector<std::string> args,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));

  // For the host: the result channel's messages.
  void deliver(const std::string& text);

 private:
  platform::App& m_app;
  std::string m_label;
  std::string m_start_url;
  unsigned m_next_id = 1;
  std::map<unsigned, EvalResult> m_results;
};

// Runs an application with `options`; once its window exists, calls `body` with a session
// (inside the setup hook, with the loop running), then ends the application with status 0.
// Returns what run() returned.
base::Result<int, platform::RunError> run_engine(EngineOptions options,
                                                 std::function<void(EngineSession&)> body);

// Text helpers for scheme handlers.
std::vector<std::uint8_t> bytes_of(std::string_view text);
std::string text_of(const std::vector<std::uint8_t>& bytes);

}  // namespace tests::gtk
