#include "platform/headless/engine.h"

#include <algorithm>
#include <utility>

namespace platform::headless {

// ----- TaskQueue ---------------------------------------------------------------------------

bool TaskQueue::post(Task task) {
  {
    std::lock_guard lock(m_mutex);
    if (m_accepting) {
      m_tasks.push_back(std::move(task));
      m_wake.notify_all();
      return true;
    }
  }
  // Refused: `task` is destroyed here, outside the lock, since its captures may post again.
  return false;
}

void TaskQueue::post_settling(Task task) {
  {
    std::lock_guard lock(m_mutex);
    --m_outstanding;
    if (m_accepting) {
      m_tasks.push_back(std::move(task));
      m_wake.notify_all();
      return;
    }
    m_wake.notify_all();
  }
}

void TaskQueue::add_outstanding() {
  std::lock_guard lock(m_mutex);
  ++m_outstanding;
}

std::optional<Task> TaskQueue::pop() {
  std::lock_guard lock(m_mutex);
  if (m_tasks.empty()) return std::nullopt;
  Task task = std::move(m_tasks.front());
  m_tasks.pop_front();
  return task;
}

std::optional<Task> TaskQueue::wait_pop(std::chrono::steady_clock::time_point deadline,
                                        Wait wait) {
  std::unique_lock lock(m_mutex);
  m_wake.wait_until(lock, deadline, [&] {
    return !m_tasks.empty() || (wait == Wait::ForTaskOrSettled && m_outstanding == 0);
  });
  if (m_tasks.empty()) return std::nullopt;
  Task task = std::move(m_tasks.front());
  m_tasks.pop_front();
  return task;
}

void TaskQueue::stop_accepting() {
  std::lock_guard lock(m_mutex);
  m_accepting = false;
}

void TaskQueue::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(m_mutex);
    m_accepting = false;
    dropped.swap(m_tasks);
  }
}

bool TaskQueue::owed() const {
  std::lock_guard lock(m_mutex);
  return m_outstanding > 0;
}

bool TaskQueue::accepting() const {
  std::lock_guard lock(m_mutex);
  return m_accepting;
}

// ----- Engine ------------------------------------------------------------------------------

Engine::Engine(Options opts) : options(std::move(opts)) {}

Engine::~Engine() { queue->close(); }

base::Result<int, RunError> Engine::run(AppConfig app_config, const SetupHook& setup,
                                        std::vector<Step> steps, Controller& controller) {
  m_main_thread = std::this_thread::get_id();
  if (options.shell_failure) {
    queue->close();
    return base::Unexpected{RunError{RunError::Kind::Shell, *options.shell_failure}};
  }
  config = std::move(app_config);
  if (config.menu) (void)set_menu(*config.menu);

  // The ready event: windows first, then the setup hook.
  for (const WindowSpec& window_spec : config.windows) {
    if (!window_spec.definition.create) continue;
    if (find_alive(window_spec.definition.label)) {
      queue->close();
      return base::Unexpected{RunError{
          RunError::Kind::Shell,
          "a window labelled \"" + window_spec.definition.label + "\" already exists"}};
    }
    all_windows.push_back(std::make_unique<HeadlessWindow>(*this, window_spec));
  }
  if (setup) {
    auto result = setup(*this);
    if (!result.has_value()) {
      queue->close();
      return base::Unexpected{RunError{RunError::Kind::Setup, std::move(result).error()}};
    }
  }

  std::size_t next_step = 0;
  while (!ended()) {
    if (run_one()) continue;
    // A scheme answer still owed by another thread belongs to what the last step started:
    // wait for it before the next step, and never call the loop idle while it is owed.
    if (queue->owed()) {
      auto task = queue->wait_pop(std::chrono::steady_clock::now() + options.answer_timeout,
                                  TaskQueue::Wait::ForTaskOrSettled);
      if (task) {
        (*task)();
        continue;
      }
      if (queue->owed()) break;
      continue;
    }
    if (next_step < steps.size()) {
      steps[next_step++](controller);
      continue;
    }
    break;
  }
  queue->close();
  if (!ended()) return base::Unexpected{RunError{RunError::Kind::Shell, std::string(kIdleMessage)}};
  return *m_exit_status;
}

bool Engine::run_one() {
  auto task = queue->pop();
  if (!task) return false;
  (*task)();
  return true;
}

bool Engine::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (ended()) return false;
    if (run_one()) continue;
    auto task = queue->wait_pop(deadline, TaskQueue::Wait::ForTask);
    if (!task) return done();
    (*task)();
  }
  return true;
}

void Engine::drain() {
  while (!ended() && run_one()) {
  }
}

void Engine::will_terminate() {
  if (ended()) return;
  cleanup_before_exit();
  m_exit_status = 0;
}

void Engine::exit_requested(std::optional<int> status) {
  if (ended()) return;
  // No run-event listener can prevent it: the exit proceeds.
  cleanup_before_exit();
  m_exit_status = status.value_or(0);
}

Window* Engine::get_window(std::string_view label) { return find_alive(label); }

std::vector<Window*> Engine::windows() {
  std::vector<Window*> alive;
  for (auto& window : all_windows)
    if (!window->destroyed()) alive.push_back(window.get());
  return alive;
}

Webview* Engine::get_webview(std::string_view label) {
  HeadlessWindow* window = find_alive(label);
  return window ? window->webview() : nullptr;
}

Result<std::vector<Monitor>> Engine::available_monitors() const { return options.monitors; }

Result<std::optional<Monitor>> Engine::primary_monitor() const { return primary(); }

Result<void> Engine::build_tray(TrayIconSpec tray) {
  if (!is_main_thread()) return fail("tray icons can only be built on the main thread");
  if (options.tray == TraySupport::Unavailable)
    return fail("no status notifier host is running: the tray icon cannot be shown");
  trays.push_back({std::move(tray), true});
  return {};
}

void Engine::on_menu_event(MenuEventHandler handler) {
  menu_handlers.push_back(std::move(handler));
}

Result<void> Engine::set_menu(MenuBar menu) {
  if (!is_main_thread()) return fail("the menu bar can only be set on the main thread");
  menu_bar = std::move(menu);
  return {};
}

bool Engine::post(std::function<void()> task) { return queue->post(std::move(task)); }

bool Engine::is_main_thread() const {
  return m_main_thread && *m_main_thread == std::this_thread::get_id();
}

Result<void> Engine::request_exit(int status) {
  if (!queue->post([this, status] { exit_requested(status); }))
    return fail("the event loop no longer takes requests");
  return {};
}

void Engine::cleanup_before_exit() {
  if (cleanups > 0) return;
  ++cleanups;
  for (auto& tray : trays) tray.present = false;
  m_resources.clear();
  for (auto& window : all_windows) window->clear_resources();
}

void Engine::exit_process(int status) {
  if (!ended()) m_exit_status = status;
}

CloseDecision Engine::dispatch(HeadlessWindow& window, const WindowEvent& event) {
  delivered.emplace_back(window.label(), event);
  if (!handlers.window_event) return CloseDecision::Proceed;
  return handlers.window_event(*this, window, event);
}

void Engine::queue_event(const std::string& label, WindowEvent event) {
  queue->post([this, label, event = std::move(event)] {
    if (HeadlessWindow* window = find_alive(label)) dispatch(*window, event);
  });
}

void Engine::window_destroyed(HeadlessWindow& window) {
  dispatch(window, Destroyed{});
  // The last window gone: an exit request without a status, which nothing prevents.
  if (windows().empty()) queue->post([this] { exit_requested(std::nullopt); });
}

void Engine::focus(HeadlessWindow& window) {
  for (auto& other : all_windows)
    if (other.get() != &window && other->focused()) other->lose_focus();
}

std::optional<Monitor> Engine::monitor_containing(PhysicalPosition point) const {
  for (const Monitor& monitor : options.monitors) {
    std::int64_t left = monitor.position.x, top = monitor.position.y;
    if (point.x >= left && point.x < left + std::int64_t(monitor.size.width) && point.y >= top &&
        point.y < top + std::int64_t(monitor.size.height))
      return monitor;
  }
  return std::nullopt;
}

std::optional<Monitor> Engine::primary() const {
  if (options.monitors.empty()) return std::nullopt;
  std::size_t index = options.primary_monitor < options.monitors.size() ? options.primary_monitor : 0;
  return options.monitors[index];
}

bool Engine::has_fault(Fault fault) const {
  return std::find(options.faults.begin(), options.faults.end(), fault) != options.faults.end();
}

NavigationDecision Engine::decide_navigation(const Webview& webview, std::string_view url) {
  for (auto& module : services)
    if (module->on_navigation(webview, url) == NavigationDecision::Deny)
      return NavigationDecision::Deny;
  return NavigationDecision::Allow;
}

HeadlessWindow* Engine::find_alive(std::string_view label) {
  for (auto& window : all_windows)
    if (!window->destroyed() && window->label() == label) return window.get();
  return nullptr;
}

const HeadlessWindow* Engine::find_any(std::string_view label) const {
  for (auto it = all_windows.rbegin(); it != all_windows.rend(); ++it)
    if ((*it)->label() == label) return it->get();
  return nullptr;
}

// ----- Backend -----------------------------------------------------------------------------

Backend::Backend(Options options)
    : m_engine(std::make_unique<Engine>(std::move(options))), m_controller(*m_engine) {}

Backend::~Backend() = default;

void Backend::after_setup(Step step) { m_steps.push_back(std::move(step)); }

base::Result<int, RunError> Backend::run(AppConfig config) {
  if (m_ran)
    return base::Unexpected{RunError{RunError::Kind::Shell, "the application has already run"}};
  m_ran = true;
  m_engine->services = m_services;
  m_engine->page_scripts = page_scripts();
  m_engine->schemes = m_schemes;
  m_engine->message_handlers = m_message_handlers;
  m_engine->handlers = m_handlers;
  return m_engine->run(std::move(config), m_setup, std::move(m_steps), m_controller);
}

}  // namespace platform::headless
