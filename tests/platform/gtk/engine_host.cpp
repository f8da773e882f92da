/*
 * Runs a whole application around a test body and gives that body a synchronous way to question
 * the page. run_engine wires the options into the app builder, then calls the body inside the
 * setup hook, on the main loop's own thread. The session's waits therefore turn the loop
 * themselves through wait_until; a plain sleep would hold up native handlers and child-exit
 * notices alike. An eval sends a numbered script to the page, whose answer returns as a message to
 * deliver, which files it under that number for eval to collect. The pointer that links the
 * message handler to the session is set only while the body runs.
 */
#include "tests/platform/gtk/engine_host.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "base/js_string.h"
#include "platform/gtk/backend.h"
#include "platform/gtk/glib_ptr.h"

namespace tests::gtk {
namespace {

// The script built in eval posts to this name and run_engine registers a handler under it, so both
// must use the same one.
constexpr const char* kResultHandler = "engineTestResult";

}  // namespace

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

EngineSession::EngineSession(platform::App& app, std::string label, std::string start_url)
    : m_app(app), m_label(std::move(label)), m_start_url(std::move(start_url)) {}

platform::Window& EngineSession::window() { return *m_app.get_window(m_label); }
platform::Webview& EngineSession::webview() { return *m_app.get_webview(m_label); }

// Parsing is told not to throw, so text that isn't JSON, or that carries no id, is dropped and the
// waiting eval goes on waiting.
void EngineSession::deliver(const std::string& text) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.contains("id")) return;
  EvalResult result;
  result.ok = message.value("ok", false);
  if (result.ok)
    result.json = message.contains("value") ? message["value"].dump() : "null";
  else
    result.error = message.value("error", std::string("error"));
  m_results[message["id"].get<unsigned>()] = std::move(result);
}

EvalResult EngineSession::eval(const std::string& expression, std::chrono::milliseconds timeout) {
  unsigned id = m_next_id++;
  // The expression travels as a string literal, so its quotes and newlines can't break the
  // wrapper. The indirect (0, eval) runs it in global scope, where it sees the page's globals but
  // not post. undefined becomes null because JSON.stringify would leave the member out.
  std::string script =
      "(async function () {\n"
      "  const post = (m) => window.webkit.messageHandlers." +
      std::string(kResultHandler) +
      ".postMessage(JSON.stringify(m));\n"
      "  try {\n"
      "    const value = await (0, eval)(" +
      base::js_string_literal(expression) +
      ");\n"
      "    post({ id: " +
      std::to_string(id) +
      ", ok: true, value: value === undefined ? null : value });\n"
      "  } catch (e) {\n"
      "    post({ id: " +
      std::to_string(id) +
      ", ok: false, error: String(e && e.message || e) });\n"
      "  }\n"
      "})();";
  (void)webview().evaluate_script(script);
  if (!wait_until([&] { return m_results.count(id) > 0; }, timeout))
    return EvalResult{false, "", "timed out"};
  EvalResult result = std::move(m_results[id]);
  m_results.erase(id);
  return result;
}

bool EngineSession::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  gint64 deadline =
      g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // The condition is tested before the clock, so one that already holds succeeds even with a zero
  // timeout, without turning the loop.
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    // A blocking iteration with a short wake-up, so the deadline holds when nothing happens.
    auto wake = platform::gtk::GRefPtr<GSource>::adopt(g_timeout_source_new(10));
    g_source_set_callback(
        wake.get(), [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(wake.get(), nullptr);
    g_main_context_iteration(nullptr, TRUE);
    // If another source ended the iteration, the timer is still attached; without this, such
    // rounds would leave their timers behind.
    g_source_destroy(wake.get());
  }
  return true;
}

// The predicate is the clock itself, and the limit is a second longer so that it isn't what ends
// the wait: for 200 ms the predicate holds after 200 and the limit is 1200.
void EngineSession::pump(std::chrono::milliseconds duration) {
  gint64 until =
      g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  (void)wait_until([&] { return g_get_monotonic_time() > until; }, duration + std::chrono::seconds(1));
}

// True means the process ended in time, whatever its exit status; false means it couldn't be
// started or is still running.
bool EngineSession::xdotool(std::vector<std::string> args, std::chrono::milliseconds timeout) {
  std::vector<char*> argv;
  std::string program = "xdotool";
  argv.push_back(program.data());
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                     &pid, &error)) {
    platform::gtk::GUniquePtr<GError> failed(error);
    return false;
  }
  // The flag is shared because the child may end after a timeout has already returned from here.
  // The watch owns a heap copy of the pointer, freed by its destroy notice.
  auto done = std::make_shared<bool>(false);
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      [](GPid child, gint, gpointer data) {
        *(*static_cast<std::shared_ptr<bool>*>(data)) = true;
        g_spawn_close_pid(child);
      },
      new std::shared_ptr<bool>(done),
      [](gpointer data) { delete static_cast<std::shared_ptr<bool>*>(data); });
  return wait_until([&] { return *done; }, timeout);
}

// Polls, because a navigation can swallow an answer; the short eval timeout then leaves room for
// another try. The address must be spelled the way location.href reports it.
bool EngineSession::wait_for_load(const std::string& url, std::chrono::milliseconds timeout) {
  gint64 deadline =
      g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  while (g_get_monotonic_time() < deadline) {
    EvalResult state = eval("location.href + ' ' + document.readyState", std::chrono::milliseconds(500));
    if (state.ok) {
      std::string text = nlohmann::json::parse(state.json).get<std::string>();
      if (text == (url.empty() ? m_start_url : url) + " complete") return true;
    }
    pump(std::chrono::milliseconds(50));
  }
  return false;
}

base::Result<int, platform::RunError> run_engine(EngineOptions options,
                                                 std::function<void(EngineSession&)> body) {
  auto builder = platform::gtk::make_app_builder();
  for (auto& script : options.page_scripts) builder->add_page_script(script);
  for (auto& service : options.services) builder->register_service(service);
  for (auto& [scheme, handler] : options.schemes) builder->register_uri_scheme(scheme, handler);
  for (auto& [name, handler] : options.message_handlers)
    builder->register_message_handler(name, handler);
  builder->set_handlers(options.handlers);

  auto pages = std::make_shared<std::map<std::string, std::string>>(options.pages);
  builder->register_uri_scheme(
      kPageScheme, [pages, others = options.other_pages](platform::SchemeRequest request,
                                                         platform::SchemeResponder respond) {
        // Drops the origin, then any query or fragment: what is left of /index.html?x=1#top is
        // /index.html, the form of the keys in pages.
        std::string path = request.url.substr(std::string(kPageOrigin).size());
        if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
        auto found = pages->find(path);
        if (found == pages->end() && others) return others(std::move(request), std::move(respond));
        if (found == pages->end()) {
          respond({404, {{"Content-Type", "text/plain"}}, bytes_of("no page " + path)});
          return;
        }
        respond({200, {{"Content-Type", "text/html; charset=utf-8"}}, bytes_of(found->second)});
      });

  auto session = std::make_shared<EngineSession*>(nullptr);
  builder->register_message_handler(kResultHandler, [session](platform::ScriptMessage message) {
    if (*session) (*session)->deliver(message.body);
  });

  std::string label = options.window.label;
  std::string start_url =
      options.start_url ? *options.start_url : std::string(kPageOrigin) + options.start_path;
  builder->set_setup([session, label, start_url,
                      body = std::move(body)](platform::App& app) -> base::Result<void, std::string> {
    EngineSession engine(app, label, start_url);
    *session = &engine;
    // A failed ASSERT_ in the body returns from the body only, so the steps below still run. The
    // pointer must be cleared before engine goes out of scope, or a late answer would reach a dead
    // object.
    body(engine);
    *session = nullptr;
    app.exit_process(0);
    return {};
  });

  platform::AppConfig config;
  config.product_name = "Engine test";
  config.version = "0.0.0";
  config.identifier = options.identifier;
  config.menu = options.menu;
  config.notification_origins = options.notification_origins;
  platform::WindowSpec window_spec;
  window_spec.options = options.window;
  window_spec.start_url = start_url;
  config.windows.push_back(std::move(window_spec));
  return builder->run(std::move(config));
}

}  // namespace tests::gtk
