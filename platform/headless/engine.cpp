/*
 * Runs an application without a windowing system, on a queue of closures plus a list of steps.
 * Engine::run() builds the shared core, runs its ready phase, then loops: queued tasks come first,
 * then answers still owed by other threads, then one step, until an exit status is set or nothing
 * is left. Other threads hand work to the loop through TaskQueue, whose mutex guards the tasks,
 * the owed count and the accepting flag. Window changes come back as events queued by label.
 * Backend collects the steps beforehand and lets a run start once.
 */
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
    // The count fell although the task was refused, so a waiter using ForTaskOrSettled must wake
    // and look again, or it would sleep until its deadline.
    m_wake.notify_all();
  }
}

// Must come before the matching post_settling(), which takes one off. While the count is above
// zero, run() holds back its next step.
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

// The predicate is rechecked under the lock, so a spurious wake-up or a task taken by someone else
// does not end the wait early.
std::optional<Task> TaskQueue::wait_pop(std::chrono::steady_clock::time_point deadline, Wait wait) {
  std::unique_lock lock(m_mutex);
  m_wake.wait_until(lock, deadline, [&] {
    return !m_tasks.empty() || (wait == Wait::ForTaskOrSettled && m_outstanding == 0);
  });
  // Empty here means the deadline passed or, with ForTaskOrSettled, that nothing is owed any more.
  // The caller tells the two apart with owed().
  if (m_tasks.empty()) return std::nullopt;
  Task task = std::move(m_tasks.front());
  m_tasks.pop_front();
  return task;
}

// Unlike close(), this leaves queued tasks in place, and pop() still hands them out.
void TaskQueue::stop_accepting() {
  std::lock_guard lock(m_mutex);
  m_accepting = false;
}

void TaskQueue::close() {
  // Declared outside the locked scope so that the tasks are destroyed after the mutex is released.
  // A capture's destructor may post again, which would deadlock on this non-recursive mutex.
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

// ----- Engine ------------------------------------------------------------------------------

Engine::Engine(Options opts) : options(std::move(opts)) {}

// The queue is shared and can outlive the engine. Closing it drops tasks that captured `this` and
// makes later posts return false.
Engine::~Engine() { queue->close(); }

base::Result<int, RunError> Engine::run(const AppParts& parts, AppConfig app_config,
                                        std::vector<Step> steps, Controller& controller) {
  // Has to precede any window creation, because the HeadlessWindow constructor passes page_scripts
  // to its web view.
  page_scripts = all_page_scripts(parts);
  m_core.emplace(parts, *this, static_cast<NativeHooks&>(*this));
  if (options.shell_failure) {
    queue->close();
    return base::Unexpected{RunError{RunError::Kind::Shell, *options.shell_failure}};
  }
  config = std::move(app_config);
  if (config.menu) (void)set_menu(*config.menu);

  // The ready phase may already set an exit status. The loop below then does not start, and that
  // status is returned.
  if (auto ready = m_core->run_ready(config); !ready.has_value()) {
    queue->close();
    return base::Unexpected{std::move(ready).error()};
  }

  std::size_t next_step = 0;
  while (!ended()) {
    if (run_one()) continue;
    // A scheme answer still owed by another thread belongs to what the last step started:
    // wait for it before the next step, and never call the loop idle while it is owed.
    if (queue->owed()) {
      // The deadline is renewed on each pass, so answer_timeout limits the wait for the next task,
      // not the total time for all answers. With two answers owed, the second gets a full timeout
      // after the first has run.
      auto task = queue->wait_pop(std::chrono::steady_clock::now() + options.answer_timeout,
                                  TaskQueue::Wait::ForTaskOrSettled);
      if (task) {
        (*task)();
        continue;
      }
      // Nothing was queued: if an answer is still owed, the wait timed out and the run ends as
      // idle. Otherwise the last answer was settled without a task, and the loop goes round again.
      if (queue->owed()) break;
      continue;
    }
    if (next_step < steps.size()) {
      // One step per pass, so whatever a step posts runs before the next step begins.
      steps[next_step++](controller);
      continue;
    }
    break;
  }
  queue->close();
  if (!ended()) return base::Unexpected{RunError{RunError::Kind::Shell, std::string(kIdleMessage)}};
  return *m_exit_status;
}

// Windows are held by pointer, so the returned address stays valid when the vector grows.
// HeadlessWindow::destroy() only marks the window, which lets find_any() still find it here.
Result<Window*> Engine::create_native_window(const WindowSpec& window_spec) {
  all_windows.push_back(std::make_unique<HeadlessWindow>(*this, window_spec));
  return all_windows.back().get();
}

// Covers trays from build_tray(). A page tray clears its own flag when its HeadlessPageTray is
// destroyed.
void Engine::release_native_resources() {
  for (auto& tray : trays) tray.present = false;
}

// The first status wins: stop_loop(0) followed by stop_loop(3) leaves 0. The task that is running
// still finishes, since the loops test ended() between tasks.
void Engine::stop_loop(int status) {
  if (!ended()) m_exit_status = status;
}

bool Engine::run_one() {
  auto task = queue->pop();
  if (!task) return false;
  (*task)();
  return true;
}

// The timeout limits waiting, not running: even with zero milliseconds, tasks already queued are
// run until done() holds. If done() turns true after the second of three tasks, the third stays
// queued.
bool Engine::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (ended()) return false;
    if (run_one()) continue;
    auto task = queue->wait_pop(deadline, TaskQueue::Wait::ForTask);
    // The condition may have come true during the wait without a task being posted, so it is asked
    // once more.
    if (!task) return done();
    (*task)();
  }
  return true;
}

// Also runs tasks that are posted by the tasks it runs, so one that keeps reposting itself holds
// this loop until an exit status is set.
void Engine::drain() {
  while (!ended() && run_one()) {
  }
}

// The application menu's Quit: the system's will-terminate, which no handler can prevent.
void Engine::will_terminate() {
  check_main_thread();
  cleanup_before_exit();
  exit_process(0);
}

void Engine::check_main_thread() const {
  // Before run() nothing is bound yet; nothing can reach a window then either.
  if (m_core) m_core->check_main_thread();
}

Window* Engine::get_window(std::string_view label) {
  check_main_thread();
  return m_core ? m_core->find_window(label) : nullptr;
}

std::vector<Window*> Engine::windows() {
  check_main_thread();
  return m_core ? m_core->windows() : std::vector<Window*>{};
}

Webview* Engine::get_webview(std::string_view label) {
  check_main_thread();
  return m_core ? m_core->find_webview(label) : nullptr;
}

Result<std::vector<Monitor>> Engine::available_monitors() const { return options.monitors; }

Result<std::optional<Monitor>> Engine::primary_monitor() const { return primary(); }

Result<void> Engine::build_tray(TrayIconSpec tray, TraySelectHandler on_select) {
  check_main_thread();
  if (options.tray == TraySupport::Unavailable)
    return fail("no status notifier host is running: the tray icon cannot be shown");
  trays.push_back({std::move(tray), std::move(on_select), true});
  return {};
}

namespace {

// Its record stays with the engine, so that a test still sees a tray after its release.
class HeadlessPageTray final : public PageTray {
 public:
  explicit HeadlessPageTray(std::shared_ptr<PageTrayRecord> record) : m_record(std::move(record)) {}
  ~HeadlessPageTray() override { m_record->present = false; }
  const PageTraySpec& settings() const override { return m_record->settings; }
  Result<void> update(PageTraySpec settings) override {
    m_record->settings = std::move(settings);
    return {};
  }

 private:
  std::shared_ptr<PageTrayRecord> m_record;
};

}  // namespace

Result<std::shared_ptr<PageTray>> Engine::create_tray(PageTraySpec settings,
                                                      TraySelectHandler on_select) {
  check_main_thread();
  if (options.tray == TraySupport::Unavailable)
    return fail("no status notifier host is running: the tray icon cannot be shown");
  // A long run would otherwise collect one record per tray ever created. In other runs the
  // released records are kept for inspection.
  if (options.long_run) std::erase_if(page_trays, [](const auto& record) { return !record->present; });
  // The record is shared by this list and the tray object, so update() and the release are visible
  // through page_trays.
  page_trays.push_back(
      std::make_shared<PageTrayRecord>(PageTrayRecord{std::move(settings), std::move(on_select), true}));
  return std::shared_ptr<PageTray>(std::make_shared<HeadlessPageTray>(page_trays.back()));
}

// Like the exit calls below, this needs the core, so it is valid only after run() has created it.
void Engine::on_menu_event(MenuEventHandler handler) { m_core->on_menu_event(std::move(handler)); }

Result<void> Engine::set_menu(MenuBar menu) {
  check_main_thread();
  menu_bar = std::move(menu);
  return {};
}

bool Engine::post(std::function<void()> task) { return queue->post(std::move(task)); }

bool Engine::is_main_thread() const { return m_core && m_core->is_main_thread(); }

Result<void> Engine::request_exit(int status) { return m_core->request_exit(status); }

void Engine::cleanup_before_exit() { m_core->cleanup_before_exit(); }

void Engine::exit_process(int status) { m_core->exit_process(status); }

// The event carries a copy of the label, not a window pointer. The window is looked up when the
// task runs, and the event is dropped if the core no longer knows it.
void Engine::queue_event(const std::string& label, WindowEvent event) {
  queue->post([this, label, event = std::move(event)] {
    if (HeadlessWindow* window = find_alive(label)) m_core->report(*window, event);
  });
}

// Only takes focus away from the others, queueing their Focused{false}. The caller sets its own
// flag and queues its own event afterwards, so the loss is reported before the gain.
void Engine::focus(HeadlessWindow& window) {
  for (auto& other : all_windows)
    if (other.get() != &window && other->focused()) other->lose_focus();
}

std::optional<Monitor> Engine::monitor_containing(PhysicalPosition point) const {
  for (const Monitor& monitor : options.monitors) {
    // Widened to 64 bits so that position plus size cannot overflow. Right and bottom edges are
    // exclusive: a monitor at x 1920 with width 1920 covers 1920 to 3839, and 3840 belongs to its
    // neighbour.
    std::int64_t left = monitor.position.x, top = monitor.position.y;
    if (point.x >= left && point.x < left + std::int64_t(monitor.size.width) && point.y >= top &&
        point.y < top + std::int64_t(monitor.size.height))
      return monitor;
  }
  return std::nullopt;
}

std::optional<Monitor> Engine::primary() const {
  if (options.monitors.empty()) return std::nullopt;
  // An index out of range falls back to the first monitor: 5 with two monitors gives index 0.
  std::size_t index = options.primary_monitor < options.monitors.size() ? options.primary_monitor : 0;
  return options.monitors[index];
}

bool Engine::has_fault(Fault fault) const {
  return std::find(options.faults.begin(), options.faults.end(), fault) != options.faults.end();
}

HeadlessWindow* Engine::find_alive(std::string_view label) {
  // Every window the core knows was made by create_native_window().
  return m_core ? static_cast<HeadlessWindow*>(m_core->find_window(label)) : nullptr;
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

// run() moves the list out, so a step added once the run has started is not executed.
void Backend::after_setup(Step step) { m_steps.push_back(std::move(step)); }

base::Result<int, RunError> Backend::run(AppConfig config) {
  // A second run is refused because the first one uses up the steps and closes the queue for good.
  if (m_ran) return base::Unexpected{RunError{RunError::Kind::Shell, "the application has already run"}};
  m_ran = true;
  return m_engine->run(parts(), std::move(config), std::move(m_steps), m_controller);
}

}  // namespace platform::headless
