#pragma once

// Inside the headless backend: the task queue, the application state and the windows.
// Not for use outside platform/headless/.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/app_core.h"
#include "platform/headless/backend.h"

namespace platform::headless {

using Task = std::function<void()>;

// The loop's FIFO. Posting works from any thread. "Outstanding" counts scheme answers that
// another thread still owes: while any is owed the loop waits for posts instead of going idle.
class TaskQueue {
 public:
  enum class Wait { ForTaskOrSettled, ForTask };

  bool post(Task task);
  // Posts the answer and settles one outstanding answer under the same lock, so the loop can
  // never see "nothing queued, nothing owed" in between.
  void post_settling(Task task);
  void add_outstanding();

  std::optional<Task> pop();
  // Waits for a task until `deadline`; with ForTaskOrSettled also returns (empty) as soon as
  // nothing is queued and nothing is owed.
  std::optional<Task> wait_pop(std::chrono::steady_clock::time_point deadline, Wait wait);

  void stop_accepting();
  // Stops accepting and destroys what is still queued, unrun.
  void close();
  // Whether a scheme answer is still owed.
  bool owed() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Task> m_tasks;
  int m_outstanding = 0;
  bool m_accepting = true;
};

class Engine;

class HeadlessWebview final : public Webview {
 public:
  HeadlessWebview(Engine& engine, std::string label, std::string url, std::vector<PageScript> scripts);

  const std::string& label() const override { return m_label; }
  const std::string& window_label() const override { return m_label; }
  Result<void> evaluate_script(std::string script) override;
  // Logged in `evaluated` as the script it stands for.
  // Its navigations never wait for a response, so none is pending: evaluate_script.
  Result<void> evaluate_navigation_script(std::string script) override;
  std::string url() const override { return m_url; }
  Result<void> navigate(const std::string& url) override;
  Result<PhysicalPosition> position() const override;
  Result<PhysicalSize> size() const override;
  Result<void> print() override;
  Result<void> perform(PageAction action) override;
  Result<void> toggle_devtools() override;
  ResourceTable& resources() override { return m_resources; }

  NavigationDecision navigate_to(std::string url);
  void fail_load(LoadFailure failure);
  void set_destroyed() { m_destroyed = true; }

  std::vector<std::string> evaluated;
  std::vector<Navigation> navigations;
  std::vector<PageScript> scripts;
  std::vector<PageAction> actions;  // what perform() was asked, in order
  int devtools_toggles = 0;

 private:
  Result<void> check() const;

  Engine& m_engine;
  std::string m_label;
  std::string m_url;
  bool m_destroyed = false;
  ResourceTable m_resources;
};

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(Engine& engine, const WindowSpec& window_spec);

  const std::string& label() const override { return m_label; }
  Webview* webview() override { return m_destroyed ? nullptr : &m_webview; }

  Result<std::optional<Monitor>> current_monitor() const override;
  Result<std::optional<Monitor>> primary_monitor() const override;
  Result<std::vector<Monitor>> available_monitors() const override;
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) const override;
  Result<PhysicalPosition> cursor_position() const override;
  Result<double> scale_factor() const override;

  Result<void> set_size(LogicalSize size) override;
  Result<void> set_position(LogicalPosition position) override;
  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalPosition> outer_position() const override;

  Result<std::string> title() const override;
  Result<Theme> theme() const override;
  Result<bool> is_visible() const override { return flag(m_visible); }
  Result<bool> is_focused() const override { return flag(m_focused); }
  Result<bool> is_maximized() const override { return flag(m_maximized); }
  Result<bool> is_minimized() const override { return flag(m_minimized); }
  Result<bool> is_fullscreen() const override { return flag(m_options.fullscreen); }
  Result<bool> is_resizable() const override { return flag(m_options.resizable); }
  Result<bool> is_decorated() const override { return flag(m_options.decorations); }
  Result<bool> is_closable() const override { return flag(m_options.closable); }
  Result<bool> is_maximizable() const override { return flag(m_options.maximizable); }
  Result<bool> is_minimizable() const override { return flag(m_options.minimizable); }
  Result<bool> is_always_on_top() const override { return flag(m_options.always_on_top); }
  Result<bool> is_enabled() const override { return flag(true); }

  Result<void> show() override;
  Result<void> set_focus() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> start_dragging() override;
  Result<void> close() override;
  Result<void> destroy() override;
  Result<void> popup_menu(Menu menu, std::optional<LogicalPosition> at) override;

  ResourceTable& resources() override { return m_resources; }

  bool destroyed() const { return m_destroyed; }
  bool focused() const { return m_focused; }
  const WindowOptions& options() const { return m_options; }
  void lose_focus();
  void hide();
  void minimize();
  HeadlessWebview& headless_webview() { return m_webview; }
  const HeadlessWebview& headless_webview() const { return m_webview; }
  void clear_resources();

  std::vector<WindowRequest> requests;
  std::vector<MenuPopup> popups;

 private:
  Result<void> check() const;
  Result<bool> flag(bool value) const;
  double scale() const;
  std::optional<Monitor> monitor() const;
  void apply_inner_size(LogicalSize logical);

  Engine& m_engine;
  std::string m_label;
  WindowOptions m_options;
  PhysicalPosition m_position;
  PhysicalSize m_inner;
  bool m_visible = true;
  bool m_focused = false;
  bool m_maximized = false;
  bool m_minimized = false;
  bool m_destroyed = false;
  ResourceTable m_resources;
  HeadlessWebview m_webview;
};

class Engine final : public App, private NativeHooks {
 public:
  explicit Engine(Options options);
  ~Engine() override;

  base::Result<int, RunError> run(const AppParts& parts, AppConfig config, std::vector<Step> steps,
                                  Controller& controller);

  // App
  Window* get_window(std::string_view label) override;
  std::vector<Window*> windows() override;
  Webview* get_webview(std::string_view label) override;
  Result<std::vector<Monitor>> available_monitors() const override;
  Result<std::optional<Monitor>> primary_monitor() const override;
  Result<void> build_tray(TrayIconSpec tray, TraySelectHandler on_select) override;
  Result<std::shared_ptr<PageTray>> create_tray(PageTraySpec settings,
                                                TraySelectHandler on_select) override;
  void on_menu_event(MenuEventHandler handler) override;
  Result<void> set_menu(MenuBar menu) override;
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override;
  Result<void> request_exit(int status) override;
  void cleanup_before_exit() override;
  void exit_process(int status) override;
  ResourceTable& resources() override { return m_resources; }

  // Loop.
  bool run_one();
  bool ended() const { return m_exit_status.has_value(); }
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void drain();
  void will_terminate();

  // The shared application logic; present from run() on.
  AppCore& core() { return *m_core; }
  const AppCore* core_if_running() const { return m_core ? &*m_core : nullptr; }
  // Aborts unless called on the thread that runs the loop.
  void check_main_thread() const;

  // For windows.
  void queue_event(const std::string& label, WindowEvent event);
  void focus(HeadlessWindow& window);
  std::optional<Monitor> monitor_containing(PhysicalPosition point) const;
  std::optional<Monitor> primary() const;
  bool has_fault(Fault fault) const;

  HeadlessWindow* find_alive(std::string_view label);
  // The newest window with that label, alive or destroyed.
  const HeadlessWindow* find_any(std::string_view label) const;

  Options options;
  std::shared_ptr<TaskQueue> queue = std::make_shared<TaskQueue>();
  std::vector<std::unique_ptr<HeadlessWindow>> all_windows;
  std::vector<PageScript> page_scripts;
  std::vector<TrayRecord> trays;
  std::vector<std::shared_ptr<PageTrayRecord>> page_trays;
  std::optional<MenuBar> menu_bar;
  std::vector<PredefinedAction> performed_actions;
  AppConfig config;

 private:
  // NativeHooks
  Result<Window*> create_native_window(const WindowSpec& window_spec) override;
  bool post_to_loop(std::function<void()> task) override { return queue->post(std::move(task)); }
  void release_native_resources() override;
  void stop_loop(int status) override;

  std::optional<AppCore> m_core;
  std::optional<int> m_exit_status;
  ResourceTable m_resources;
};

}  // namespace platform::headless
