/*
 * Plays the user, the page and the desktop against the headless engine, and reads back what the
 * engine recorded. Input that a platform would queue is posted as a task that captures what it
 * needs and finds its window only when it runs, while calls such as navigate_page or hide_window
 * act on the engine at once. A scheme request travels through the queue to its handler, and its
 * answer comes back through the queue into a shared PendingResponse, so that record's results are
 * written by queued tasks alone. Actions look windows up with find_alive and the readers with
 * find_any, which keeps the logs of a destroyed window readable.
 */
#include <atomic>
#include <mutex>
#include <ostream>

#include "platform/headless/engine.h"

namespace platform::headless {

// A size of 800 by 600 prints as "SetSize(800 x 600)".
std::ostream& operator<<(std::ostream& out, const SizeRequest& request) {
  return out << "SetSize(" << request.size.width << " x " << request.size.height << ")";
}

std::ostream& operator<<(std::ostream& out, const PositionRequest& request) {
  return out << "SetPosition(" << request.position.x << ", " << request.position.y << ")";
}

std::ostream& operator<<(std::ostream& out, WindowAction action) {
  switch (action) {
    case WindowAction::Show: return out << "Show";
    case WindowAction::SetFocus: return out << "SetFocus";
    case WindowAction::Maximize: return out << "Maximize";
    case WindowAction::Unmaximize: return out << "Unmaximize";
    case WindowAction::StartDragging: return out << "StartDragging";
    case WindowAction::Close: return out << "Close";
    case WindowAction::Destroy: return out << "Destroy";
  }
  // The switch has no default, so a compiler can warn when a new enumerator is left out. A value
  // outside the enumeration ends up here as its number: Show is 0 and Destroy is 6, so a stray 7
  // prints as "WindowAction(7)".
  return out << "WindowAction(" << static_cast<int>(action) << ")";
}

namespace {

// Shared by every copy of one SchemeResponder. Whatever thread answers, the answer is
// carried to the main thread through the queue; a responder dropped unanswered answers 500;
// once the request is cancelled the responder answers nothing and lets go of the record.
class ResponderState : public std::enable_shared_from_this<ResponderState> {
 public:
  ResponderState(std::shared_ptr<TaskQueue> queue, std::shared_ptr<PendingResponse> pending)
      : m_queue(std::move(queue)), m_pending(std::move(pending)) {
    // Each state counts as one outstanding answer from here on, and exactly one post_settling must
    // follow it. The destructor, answer() and cancelled() can each make that call, and whichever
    // first turns m_answered true is the one that does.
    m_queue->add_outstanding();
  }
  // Takes no lock: once the last owner is gone, no other thread can be inside answer() or
  // cancelled(). The queued task copies the record's pointer, because this object no longer exists
  // when the task runs.
  ~ResponderState() {
    if (m_answered.exchange(true)) return;
    m_queue->post_settling([pending = m_pending] {
      // Set together with `dropped`, so a fetch() waiting on `answered` returns the 500 at once
      // instead of running into its timeout.
      pending->answered = true;
      pending->dropped = true;
      pending->response = SchemeResponse{500, {}, {}};
    });
  }
  ResponderState(const ResponderState&) = delete;
  ResponderState& operator=(const ResponderState&) = delete;

  // After construction, when shared_from_this() works.
  void watch(SchemeCancellation& cancellation) {
    // The callback holds the state weakly. A strong pointer would keep the state alive after the
    // responder was dropped, so the 500 would not be sent, and it would close a cycle: the state
    // holds the record, the record holds the cancellation, and the cancellation holds this
    // callback.
    cancellation.on_cancel([weak = weak_from_this()] {
      if (auto state = weak.lock()) state->cancelled();
    });
  }

  // May run on any thread, so it never touches the record itself; it only queues tasks that do.
  // The lock keeps a cancellation from taking m_pending away between the null check and the post.
  void answer(SchemeResponse response) {
    std::lock_guard lock(m_mutex);
    if (!m_pending) return;  // cancelled: `response` is freed here, unsent
    if (m_answered.exchange(true)) {
      // An ordinary post, since the first answer has already settled this request. For example,
      // three calls to the responder leave the first response in place and extra_answers at 2.
      m_queue->post([pending = m_pending] { ++pending->extra_answers; });
      return;
    }
    m_queue->post_settling([pending = m_pending, response = std::move(response)]() mutable {
      pending->answered = true;
      pending->response = std::move(response);
    });
  }

 private:
  // A cancellation that comes after an answer changes nothing. One that comes first moves the
  // record out of m_pending, and that null pointer is what makes a later answer() return without
  // posting.
  void cancelled() {
    std::lock_guard lock(m_mutex);
    if (m_answered.exchange(true)) return;
    m_queue->post_settling([pending = std::move(m_pending)] { pending->cancelled = true; });
  }

  std::mutex m_mutex;
  std::shared_ptr<TaskQueue> m_queue;
  std::shared_ptr<PendingResponse> m_pending;
  // Once true it stays true. The exchange reads and sets it in one step, so two callers cannot
  // both believe they came first.
  std::atomic<bool> m_answered{false};
};

// A linear search in which the first entry wins if a name occurs twice. The result points into
// `handlers`, so callers copy the handler into their task rather than keep the pointer until the
// task runs.
template <class Handler>
const Handler* find_handler(const std::vector<std::pair<std::string, Handler>>& handlers,
                            std::string_view name) {
  for (const auto& [key, handler] : handlers)
    if (key == name) return &handler;
  return nullptr;
}

}  // namespace

App& Controller::app() { return m_engine; }

bool Controller::select_menu_item(std::string id) {
  return m_engine.post([&engine = m_engine, id = std::move(id)] { engine.core().menu_selected(id); });
}

namespace {

// Searches depth first and in menu order, testing a submenu's own id before its entries. With File
// holding Open and Close, followed by Help, a search for Close tests File, Open and Close and
// never reaches Help. The result points into the menu tree and is valid only while that tree is
// unchanged.
const MenuEntry* find_entry(const std::vector<MenuEntry>& entries, std::string_view id) {
  for (const MenuEntry& entry : entries) {
    if (const auto* item = std::get_if<MenuItem>(&entry); item && item->id == id) return &entry;
    if (const auto* item = std::get_if<PredefinedItem>(&entry); item && item->id == id) return &entry;
    if (const auto* submenu = std::get_if<Submenu>(&entry)) {
      if (submenu->id == id) return &entry;
      if (const MenuEntry* inner = find_entry(submenu->entries, id)) return inner;
    }
  }
  return nullptr;
}

}  // namespace

// The entry is looked up now, but only its id or action goes into the task, so replacing the menu
// bar before the loop gets there leaves no dangling pointer.
bool Controller::activate_menu_bar_item(std::string_view id) {
  if (!m_engine.menu_bar) return false;
  const MenuEntry* entry = find_entry(m_engine.menu_bar->menu.entries, id);
  if (!entry) return false;
  if (const auto* item = std::get_if<MenuItem>(entry)) return select_menu_item(item->id);
  const auto* predefined = std::get_if<PredefinedItem>(entry);
  if (!predefined) return false;  // a submenu's title only opens it
  return m_engine.post([&engine = m_engine, action = predefined->action] {
    engine.performed_actions.push_back(action);
    if (action == PredefinedAction::Quit) engine.will_terminate();
  });
}

// True means only that the request was queued. If the window is destroyed before the task runs,
// find_alive returns null and nothing happens.
bool Controller::close_window(std::string label) {
  return m_engine.post([&engine = m_engine, label = std::move(label)] {
    if (HeadlessWindow* window = engine.find_alive(label)) (void)window->close();
  });
}

bool Controller::quit_from_app_menu() {
  return m_engine.post([&engine = m_engine] { engine.will_terminate(); });
}

bool Controller::emit_window_event(std::string label, WindowEvent event) {
  return m_engine.post([&engine = m_engine, label = std::move(label), event = std::move(event)] {
    if (HeadlessWindow* window = engine.find_alive(label)) engine.core().report(*window, event);
  });
}

Result<void> Controller::post_script_message(std::string name, ScriptMessage message) {
  const MessageHandler* handler = find_handler(m_engine.core().parts().message_handlers, name);
  if (!handler) return fail("no script message handler named \"" + name + "\"");
  if (!m_engine.post(
          [handler = *handler, message = std::move(message)]() mutable { handler(std::move(message)); }))
    return fail("the event loop no longer takes work");
  return {};
}

// `request.cancellation` must not be null, as it is dereferenced here. The state is created before
// the handler's task is posted, so the request already counts as outstanding when the loop next
// looks for work.
Result<std::shared_ptr<const PendingResponse>> Controller::send_scheme_request(std::string scheme,
                                                                               SchemeRequest request) {
  const SchemeHandler* handler = find_handler(m_engine.core().parts().schemes, scheme);
  if (!handler) return fail("no handler for the URL scheme \"" + scheme + "\"");
  auto pending = std::make_shared<PendingResponse>();
  // Copied before the request is moved into the task; cancel_scheme_request later reaches the
  // cancellation through this pointer.
  pending->cancellation = request.cancellation;
  auto state = std::make_shared<ResponderState>(m_engine.queue, pending);
  state->watch(*request.cancellation);
  SchemeResponder responder = [state](SchemeResponse response) { state->answer(std::move(response)); };
  state.reset();  // the responder alone keeps it, so that dropping the responder answers 500
  if (!m_engine.post([handler = *handler, request = std::move(request),
                      responder = std::move(responder)]() mutable {
        handler(std::move(request), std::move(responder));
      }))
    return fail("the event loop no longer takes work");
  return std::shared_ptr<const PendingResponse>(pending);
}

// Takes two turns of the queue: the first task cancels, and the responder's state then posts a
// second one that sets `cancelled`. One that was already answered keeps its answer.
bool Controller::cancel_scheme_request(const PendingResponse& pending) {
  return m_engine.post([cancellation = pending.cancellation] { cancellation->cancel(); });
}

// A dropped responder counts as success here, with status 500. A cancelled request does not:
// `answered` stays false, so the result is the failure below. After a timeout the request is still
// outstanding, and a late answer goes to the shared record, which the responder's state keeps
// alive.
Result<SchemeResponse> Controller::fetch(std::string scheme, SchemeRequest request,
                                         std::chrono::milliseconds timeout) {
  auto sent = send_scheme_request(std::move(scheme), std::move(request));
  if (!sent.has_value()) return base::Unexpected{sent.error()};
  std::shared_ptr<const PendingResponse> pending = sent.value();
  if (!m_engine.run_until([&] { return pending->answered; }, timeout))
    return fail("the scheme request got no answer");
  return pending->response;
}

void Controller::drain() { m_engine.drain(); }

bool Controller::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return m_engine.run_until(done, timeout);
}

Result<NavigationDecision> Controller::navigate_page(std::string_view label, std::string url) {
  HeadlessWindow* window = m_engine.find_alive(label);
  if (!window) return fail("no window labelled \"" + std::string(label) + "\"");
  return window->headless_webview().navigate_to(std::move(url));
}

Result<std::vector<ContextMenuEntry>> Controller::open_context_menu(std::string_view label,
                                                                    ContextMenuRequest request) {
  HeadlessWindow* window = m_engine.find_alive(label);
  if (!window) return fail("no window labelled \"" + std::string(label) + "\"");
  // Overwrites whatever the caller put there.
  request.developer_tools = window->options().devtools;
  const auto& handler = m_engine.core().handlers().context_menu;
  if (handler) return handler(m_engine, window->headless_webview(), request);
  std::vector<ContextMenuEntry> engine_menu;
  // Three offered items give KeepItem 0, 1 and 2: the same menu in the same order.
  for (std::size_t index = 0; index < request.items.size(); ++index)
    engine_menu.emplace_back(std::in_place_type<KeepItem>, index);
  return engine_menu;
}

bool Controller::press_unused_key(std::string_view label, const KeyPress& key) {
  HeadlessWindow* window = m_engine.find_alive(label);
  const auto& handler = m_engine.core().handlers().unused_key;
  return window && handler && handler(m_engine, window->headless_webview(), key);
}

// An unknown window gets the same default decision as a missing handler. `answer` matters only
// when the decision is Ask, and the returned decision remains Ask even after the answer has been
// reported.
PermissionDecision Controller::request_permission(std::string_view label,
                                                  const PermissionRequest& request,
                                                  std::optional<bool> answer) {
  HeadlessWindow* window = m_engine.find_alive(label);
  const auto& handlers = m_engine.core().handlers();
  if (!window || !handlers.permission_request) return {};
  PermissionDecision decision =
      handlers.permission_request(m_engine, window->headless_webview(), request);
  if (decision.kind == PermissionDecision::Kind::Ask && answer && handlers.permission_answered)
    handlers.permission_answered(m_engine, window->headless_webview(), request, *answer);
  return decision;
}

Result<void> Controller::hide_window(std::string_view label) {
  HeadlessWindow* window = m_engine.find_alive(label);
  if (!window) return fail("no window labelled \"" + std::string(label) + "\"");
  window->hide();
  return {};
}

Result<void> Controller::minimize_window(std::string_view label) {
  HeadlessWindow* window = m_engine.find_alive(label);
  if (!window) return fail("no window labelled \"" + std::string(label) + "\"");
  window->minimize();
  return {};
}

Result<void> Controller::fail_load(std::string_view label, LoadFailure failure) {
  HeadlessWindow* window = m_engine.find_alive(label);
  if (!window) return fail("no window labelled \"" + std::string(label) + "\"");
  window->headless_webview().fail_load(std::move(failure));
  return {};
}

Result<void> Controller::end_web_content(std::string_view label, WebContentEnded ended) {
  HeadlessWindow* window = m_engine.find_alive(label);
  if (!window) return fail("no window labelled \"" + std::string(label) + "\"");
  m_engine.core().web_content_ended(window->headless_webview(), ended);
  return {};
}

void Controller::launch_again() { m_engine.core().launched_again(); }
void Controller::ask_desktop_action(const std::string& action) {
  m_engine.core().desktop_action(action);
}

void Controller::change_network() { m_engine.core().network_changed(); }

void Controller::stop_accepting_work() { m_engine.queue->stop_accepting(); }

std::vector<std::string> Controller::created_windows() const {
  std::vector<std::string> labels;
  for (const auto& window : m_engine.all_windows) labels.push_back(window->label());
  return labels;
}

bool Controller::window_alive(std::string_view label) const {
  const HeadlessWindow* window = m_engine.find_any(label);
  return window && !window->destroyed();
}

// An unknown label yields an empty list, just as a window that was asked nothing does, so a
// misspelt label does not show up as an error. The other log readers below behave the same way.
std::vector<WindowRequest> Controller::requests(std::string_view label) const {
  const HeadlessWindow* window = m_engine.find_any(label);
  return window ? window->requests : std::vector<WindowRequest>{};
}

// Keeps everything that is not a WindowAction, in order: Show, SetSize, SetFocus, SetPosition
// becomes SetSize, SetPosition. A new alternative in WindowRequest would count as geometry until
// it is excluded here.
std::vector<WindowRequest> Controller::geometry_requests(std::string_view label) const {
  std::vector<WindowRequest> geometry;
  for (const WindowRequest& request : requests(label))
    if (!std::holds_alternative<WindowAction>(request)) geometry.push_back(request);
  return geometry;
}

std::vector<MenuPopup> Controller::popups(std::string_view label) const {
  const HeadlessWindow* window = m_engine.find_any(label);
  return window ? window->popups : std::vector<MenuPopup>{};
}

std::vector<std::string> Controller::evaluated_scripts(std::string_view label) const {
  const HeadlessWindow* window = m_engine.find_any(label);
  return window ? window->headless_webview().evaluated : std::vector<std::string>{};
}

std::vector<Navigation> Controller::navigations(std::string_view label) const {
  const HeadlessWindow* window = m_engine.find_any(label);
  return window ? window->headless_webview().navigations : std::vector<Navigation>{};
}

std::vector<PageScript> Controller::page_scripts(std::string_view label) const {
  const HeadlessWindow* window = m_engine.find_any(label);
  return window ? window->headless_webview().scripts : std::vector<PageScript>{};
}

std::vector<PageAction> Controller::page_actions(std::string_view label) const {
  const HeadlessWindow* window = m_engine.find_any(label);
  return window ? window->headless_webview().actions : std::vector<PageAction>{};
}

const std::vector<TrayRecord>& Controller::trays() const { return m_engine.trays; }

const std::vector<std::shared_ptr<PageTrayRecord>>& Controller::page_trays() const {
  return m_engine.page_trays;
}

// The task captures the index instead of a reference to the record, since a tray built in the
// meantime can make the vector reallocate.
bool Controller::select_tray_item(std::size_t index, std::string item_id) {
  if (index >= m_engine.trays.size() || !m_engine.trays[index].present) return false;
  // Checked when the selection runs: the exit clean-up may remove the tray first.
  return m_engine.post([&engine = m_engine, index, item_id = std::move(item_id)] {
    const TrayRecord& record = engine.trays[index];
    if (record.present && record.on_select) record.on_select(item_id);
  });
}

// The task shares ownership of the record, so it can still read `present` even if the engine has
// dropped its own pointer by then.
bool Controller::select_page_tray_item(std::size_t index, std::string item_id) {
  if (index >= m_engine.page_trays.size() || !m_engine.page_trays[index]->present) return false;
  // Checked when the selection runs: the tray may be released before the loop gets to it.
  return m_engine.post([record = m_engine.page_trays[index], item_id = std::move(item_id)] {
    if (record->present && record->on_select) record->on_select(item_id);
  });
}

// Reads as 0 while the engine has no core, so it can be asked at such a time too.
int Controller::cleanup_count() const {
  const AppCore* core = m_engine.core_if_running();
  return core ? core->cleanups() : 0;
}

const std::optional<MenuBar>& Controller::menu_bar() const { return m_engine.menu_bar; }

const std::vector<PredefinedAction>& Controller::performed_actions() const {
  return m_engine.performed_actions;
}

const std::optional<Image>& Controller::window_icon() const { return m_engine.config.window_icon; }

const AppConfig& Controller::config() const { return m_engine.config; }

}  // namespace platform::headless
