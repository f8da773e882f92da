#pragma once

// A deterministic, in-process backend for unit tests: no display, no web engine.
//
// run() behaves like a real event loop (a FIFO queue on the calling thread, posts from any
// thread, exit requests, the exit clean-up, close requests) while windows, web views and the
// tray only keep state and record what they were asked. A test drives the application with
// steps (after_setup), each run on the main thread once the queue has run empty, and reads
// what happened through the Controller, during the run or after run() has returned.
//
// A loop with nothing left to do (queue empty, no step left, no scheme request still waiting
// for its answer) returns RunError{Kind::Shell, "event loop went idle"} instead of sleeping
// forever, so a test that forgets to end the application fails instead of hanging. Work that
// another thread will post later without owing a scheme answer (a reply evaluated as a
// script, say) is waited for inside a step with Controller::run_until.
//
//   platform::headless::Backend backend({.monitors = {monitor}});
//   backend.register_uri_scheme("ipc", handler);
//   backend.after_setup([](platform::headless::Controller& c) {
//     auto response = c.fetch("ipc", request);           // runs the loop until answered
//     c.select_tray_item(0, "show");                    // queued; seen by the next step
//   });
//   backend.after_setup([](platform::headless::Controller& c) { c.quit_from_app_menu(); });
//   auto status = backend.run(config);                  // 0
//   backend.controller().evaluated_scripts("main");     // logs stay readable afterwards

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/app.h"

namespace platform::headless {

inline constexpr std::string_view kIdleMessage = "event loop went idle";

enum class TraySupport { Available, Unavailable };

// Window and web view operations that a test can make fail on every window, to check that
// callers treat them as best-effort.
enum class Fault { CurrentMonitor, SetSize, SetPosition, Show, SetFocus, EvaluateScript };

struct Options {
  // Desktop layout. A window's current monitor is the one containing its position, or the
  // first when none does; no monitors means every monitor query yields nothing.
  std::vector<Monitor> monitors;
  std::size_t primary_monitor = 0;  // index into `monitors`
  TraySupport tray = TraySupport::Available;
  // A long run (a benchmark of memory): the backend keeps no log of evaluated scripts and
  // lets the records of released trays go, so that only the program's own memory grows.
  bool long_run = false;
  // When set, run() fails at once, before any window exists, as a backend that cannot
  // initialise its toolkit would.
  std::optional<std::string> shell_failure;
  std::vector<Fault> faults;
  // How long an otherwise idle loop waits for an outstanding scheme answer from another
  // thread before giving up.
  std::chrono::milliseconds answer_timeout{5000};
};

// ----- What the backend records ------------------------------------------------------------

struct SizeRequest {
  LogicalSize size;
  bool operator==(const SizeRequest&) const = default;
};
struct PositionRequest {
  LogicalPosition position;
  bool operator==(const PositionRequest&) const = default;
};
enum class WindowAction { Show, SetFocus, Maximize, Unmaximize, StartDragging, Close, Destroy };
// One request made to a window, as asked (a failing or clamped request is still recorded as
// it was asked).
using WindowRequest = std::variant<SizeRequest, PositionRequest, WindowAction>;

// A menu popped up over a window: what it held and where (absent: at the pointer).
struct MenuPopup {
  Menu menu;
  std::optional<LogicalPosition> at;
};

std::ostream& operator<<(std::ostream&, const SizeRequest&);
std::ostream& operator<<(std::ostream&, const PositionRequest&);
std::ostream& operator<<(std::ostream&, WindowAction);

struct Navigation {
  std::string url;
  NavigationDecision decision = NavigationDecision::Allow;
  bool operator==(const Navigation&) const = default;
};

struct TrayRecord {
  TrayIconSpec settings;
  TraySelectHandler on_select;
  bool present = true;  // false once the exit clean-up has removed it
};

// A tray a page built (App::create_tray), as the status area would show it.
struct PageTrayRecord {
  PageTraySpec settings;
  TraySelectHandler on_select;
  bool present = true;  // false once its holder has released it
};

// The answer to one scheme request, filled in on the main thread when the responder was
// called (from any thread) or dropped (500).
struct PendingResponse {
  bool answered = false;
  bool dropped = false;    // the responder was destroyed without being called
  bool cancelled = false;  // given up by the engine before an answer came
  int extra_answers = 0;   // calls after the first, which a responder must never make
  SchemeResponse response;
  std::shared_ptr<SchemeCancellation> cancellation;
};

class Engine;

// The test's handle on a running (or finished) application. Actions are for the main thread,
// inside a step; reading works at any time on the thread that called run().
class Controller {
 public:
  explicit Controller(Engine& engine) : m_engine(engine) {}

  App& app();

  // ----- Input, queued as the platform would queue it; drain() or the next step sees the
  // effect. Each returns false when the loop no longer takes work.
  bool select_menu_item(std::string id);
  // Queues the selection of an item of the index-th tray App::build_tray made (build order):
  // to that tray's handler only. False when the tray is gone or the loop takes no more work.
  bool select_tray_item(std::size_t index, std::string item_id);
  // Queues the selection of an item of the index-th page-built tray's menu (creation order),
  // as the tray's menu reports it: to that tray's handler only. False when the tray is gone
  // or the loop takes no more work.
  bool select_page_tray_item(std::size_t index, std::string item_id);
  // As if the user pressed the close button of the window.
  bool close_window(std::string label);
  // The application menu's Quit: will-terminate, exit clean-up, status 0.
  bool quit_from_app_menu();
  // A click on the entry `id` of the installed menu bar: an item reaches the menu handlers,
  // a predefined item is recorded as its system action (Quit also ends the run as
  // quit_from_app_menu does) and reaches no handler. False when the bar has no such entry
  // or the loop no longer takes work.
  bool activate_menu_bar_item(std::string_view id);
  bool emit_window_event(std::string label, WindowEvent event);
  // Fails when no handler is registered under `name`.
  Result<void> post_script_message(std::string name, ScriptMessage message);

  // Hands `request` to the handler of `scheme` (through the queue). The answer arrives in the
  // returned record once the loop has carried it to the main thread.
  Result<std::shared_ptr<const PendingResponse>> send_scheme_request(std::string scheme,
                                                                     SchemeRequest request);
  // The engine giving the request up, as when its page goes away before the answer: queued;
  // from then on its responder does nothing and nothing more is owed.
  bool cancel_scheme_request(const PendingResponse& pending);
  // send_scheme_request, then runs the loop until the answer is in (or the timeout passed).
  Result<SchemeResponse> fetch(std::string scheme, SchemeRequest request,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Runs queued tasks until the queue is empty; does not wait for other threads.
  void drain();
  // Runs queued tasks, waiting for posts from other threads, until `done` holds, the loop
  // has ended, or the timeout has passed. Returns whether `done` holds.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // The page navigating by itself (a link, a location assignment): the service modules'
  // navigation hooks decide, as for navigate().
  Result<NavigationDecision> navigate_page(std::string_view label, std::string url);
  // The user asking for the web view's context menu, the engine offering `request`'s items
  // over its target: the program's handler answers as on a real engine (the window's options
  // decide `developer_tools`); without a handler the engine's items all stay.
  Result<std::vector<ContextMenuEntry>> open_context_menu(std::string_view label,
                                                          ContextMenuRequest request);
  // The user or the system hiding or minimising a window.
  Result<void> hide_window(std::string_view label);
  Result<void> minimize_window(std::string_view label);
  // The main frame's load of the page at `failure.url` failing for a network reason; the
  // view stays on that address, as an engine's does, and the load_failed handler decides.
  Result<void> fail_load(std::string_view label, LoadFailure failure);
  // The web view's content process ending (a crash, the memory limit).
  Result<void> end_web_content(std::string_view label, WebContentEnded ended);
  // Another launch of the program handing over to this one, as a single instance's would.
  void launch_again();
  // The system reporting that the network changed.
  void change_network();
  // The desktop asks for one of the config's desktop actions (Handlers::desktop_action).
  void ask_desktop_action(const std::string& action);
  // Makes post() and request_exit() fail from now on, as a loop that is shutting down does;
  // what is already queued still runs.
  void stop_accepting_work();

  // ----- Reading.
  // Every window created, alive or destroyed, in creation order.
  std::vector<std::string> created_windows() const;
  bool window_alive(std::string_view label) const;
  std::vector<WindowRequest> requests(std::string_view label) const;
  std::vector<WindowRequest> geometry_requests(std::string_view label) const;
  std::vector<MenuPopup> popups(std::string_view label) const;
  std::vector<std::string> evaluated_scripts(std::string_view label) const;
  std::vector<Navigation> navigations(std::string_view label) const;
  std::vector<PageScript> page_scripts(std::string_view label) const;
  // What the web view was asked to do with its page (reload, history, find), in order.
  std::vector<PageAction> page_actions(std::string_view label) const;
  // A key press that the page left alone reaches the program's handler; returns its answer.
  bool press_unused_key(std::string_view label, const KeyPress& key);
  // The page asks for a permission: the program's decision (deny without a handler). With
  // `answer`, an Ask is answered as the user would, and the answer reported.
  PermissionDecision request_permission(std::string_view label, const PermissionRequest& request,
                                        std::optional<bool> answer = std::nullopt);
  const std::vector<TrayRecord>& trays() const;
  // Every tray a page built, present or released, in creation order.
  const std::vector<std::shared_ptr<PageTrayRecord>>& page_trays() const;
  int cleanup_count() const;
  const std::optional<MenuBar>& menu_bar() const;
  // The system actions of predefined menu-bar items activated so far, in order.
  const std::vector<PredefinedAction>& performed_actions() const;
  const std::optional<Image>& window_icon() const;
  const AppConfig& config() const;

 private:
  Engine& m_engine;
};

using Step = std::function<void(Controller&)>;

class Backend : public AppBuilder {
 public:
  explicit Backend(Options options = {});
  ~Backend() override;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Appends a step. Steps run in order on the main thread after the setup hook has
  // succeeded, each once the queue has run empty and every scheme request sent so far has
  // been answered. An answer that does not come within Options::answer_timeout ends the run
  // with the idle error.
  void after_setup(Step step);

  // Runs once; a second call fails.
  base::Result<int, RunError> run(AppConfig config) override;

  // Whether run() has been called.
  bool has_run() const { return m_ran; }

  Controller& controller() { return m_controller; }
  const Controller& controller() const { return m_controller; }

 private:
  std::unique_ptr<Engine> m_engine;
  Controller m_controller;
  std::vector<Step> m_steps;
  bool m_ran = false;
};

}  // namespace platform::headless
