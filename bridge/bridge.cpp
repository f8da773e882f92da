/*
 * Carries calls from pages to the dispatcher, and replies, callback values and events back. A call
 * arrives as a URI scheme request, answered through its responder, or as a script message,
 * answered by scripts run in the page. Scripts leave through run_in_page or post_to_page, which
 * look the webview up by label on delivery and keep scripts in order with a count of those still
 * queued. What belongs to a page (listeners, channels, held requests) is dropped together in
 * end_page_load. Modules must be added before install(), and the application pointer is set from
 * the ready event or the first window event.
 */
#include "bridge/bridge.h"

#include "bridge/names.h"
#include "bridge/page_scripts.h"
#include "bridge/scheme_request.h"
#include "bridge/script_message.h"

namespace bridge {

namespace {

// Merges several lambdas into one visitor. With no catch-all among them, an event type added to
// the variant does not compile until both visits below handle it.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The JSON library reads a braced list of pairs that each start with a string as an object, so
// this gives {"x": ..., "y": ...} and not an array.
nlohmann::json position_json(const platform::PhysicalPosition& p) { return {{"x", p.x}, {"y", p.y}}; }
nlohmann::json size_json(const platform::PhysicalSize& s) {
  return {{"width", s.width}, {"height", s.height}};
}

}  // namespace

// The views returned by the lambdas point at string literals, so they outlive the visit. Focused
// is the one type with two names, chosen by its flag: gaining focus gives the prefix plus "focus",
// losing it the prefix plus "blur".
std::string window_event_name(const platform::WindowEvent& event) {
  std::string_view name = std::visit(
      Overloaded{
          [](const platform::Resized&) -> std::string_view { return "resize"; },
          [](const platform::Moved&) -> std::string_view { return "move"; },
          [](const platform::CloseRequested&) -> std::string_view { return "close-requested"; },
          [](const platform::Destroyed&) -> std::string_view { return "destroyed"; },
          [](const platform::Focused& f) -> std::string_view { return f.focused ? "focus" : "blur"; },
          [](const platform::ScaleFactorChanged&) -> std::string_view { return "scale-change"; },
          [](const platform::DragEnter&) -> std::string_view { return "drag-enter"; },
          [](const platform::DragOver&) -> std::string_view { return "drag-over"; },
          [](const platform::DragDrop&) -> std::string_view { return "drag-drop"; },
          [](const platform::DragLeave&) -> std::string_view { return "drag-leave"; },
          [](const platform::ThemeChanged&) -> std::string_view { return "theme-changed"; },
      },
      event);
  return std::string(names::kEventPrefix) + std::string(name);
}

// Events that say everything by their name carry a JSON null. Each lambda spells out its return
// type because std::visit needs the same one from all of them.
nlohmann::json window_event_payload(const platform::WindowEvent& event) {
  return std::visit(Overloaded{
                        [](const platform::Resized& e) -> nlohmann::json { return size_json(e.size); },
                        [](const platform::Moved& e) -> nlohmann::json {
                          return position_json(e.position);
                        },
                        [](const platform::CloseRequested&) -> nlohmann::json { return nullptr; },
                        [](const platform::Destroyed&) -> nlohmann::json { return nullptr; },
                        [](const platform::Focused&) -> nlohmann::json { return nullptr; },
                        [](const platform::ScaleFactorChanged& e) -> nlohmann::json {
                          return {{"scaleFactor", e.scale_factor}, {"size", size_json(e.size)}};
                        },
                        [](const platform::DragEnter& e) -> nlohmann::json {
                          return {{"paths", e.paths}, {"position", position_json(e.position)}};
                        },
                        [](const platform::DragOver& e) -> nlohmann::json {
                          return {{"position", position_json(e.position)}};
                        },
                        [](const platform::DragDrop& e) -> nlohmann::json {
                          return {{"paths", e.paths}, {"position", position_json(e.position)}};
                        },
                        [](const platform::DragLeave&) -> nlohmann::json { return nullptr; },
                        [](const platform::ThemeChanged& e) -> nlohmann::json {
                          return e.theme == platform::Theme::Dark ? "dark" : "light";
                        },
                    },
                    event);
}

// The key is copied for the page scripts before the dispatcher takes the parameter by move.
// Members are initialized in declaration order, so m_invoke_key has to stay declared ahead of
// m_dispatcher, or it would copy an emptied string.
Bridge::Bridge(const acl::AccessPolicy& policy, std::string invoke_key, std::string loopback_host,
               Labels labels)
    : m_loopback_host(std::move(loopback_host)),
      m_labels(std::move(labels)),
      m_invoke_key(invoke_key),
      m_dispatcher(policy, std::move(invoke_key), *this) {}

Bridge::~Bridge() {
  // Tasks may still use the bridge, so they finish before the application pointer and the held
  // requests go.
  m_runtime.join();
  detach();
}

// The dispatcher and m_modules share the module. install() walks m_modules once, so a module added
// later would get calls but would not be registered as a service.
void Bridge::add_module(std::shared_ptr<Module> module) {
  m_dispatcher.add_module(module);
  m_modules.push_back(std::move(module));
}

base::Result<void, std::string> Bridge::install(platform::AppBuilder& builder) {
  // Both steps that can fail come before the first use of the builder, so an error leaves it
  // untouched.
  QUORVANE_TRY(page::check_embedded_scripts());
  auto scripts = QUORVANE_TRY(page_scripts());
  // The application exists from the ready event on, before any page can call.
  builder.on_ready([this](platform::App& app) { attach(app); });
  for (auto& script : scripts) builder.add_page_script(std::move(script));
  for (const auto& module : m_modules) builder.register_service(module);

  // This callback and the others registered here capture the bridge by pointer, so it must stay in
  // place for as long as the application can call them.
  builder.register_uri_scheme(std::string(names::kScheme), [this](platform::SchemeRequest request,
                                                                  platform::SchemeResponder respond) {
    handle_scheme_request(std::move(request), std::move(respond));
  });
  builder.register_message_handler(std::string(names::kMessageHandler),
                                   [this](platform::ScriptMessage message) {
                                     handle_script_message(std::move(message));
                                   });
  return {};
}

void Bridge::attach(platform::App& app) {
  std::lock_guard lock(m_app_lock);
  m_app = &app;
}

void Bridge::detach() {
  {
    std::lock_guard lock(m_app_lock);
    m_app = nullptr;
  }
  // The two locks are taken one after the other and not nested, so no lock order arises between
  // them.
  std::lock_guard lock(m_held_lock);
  m_held.clear();
}

void Bridge::forget_page(const std::string& webview_label) { end_page_load(webview_label); }

void Bridge::end_page_load(const std::string& webview_label) {
  // The page load ends first: a listen admitted until now is recorded already and goes with
  // the others below, and none is admitted for it afterwards.
  m_page_loads->end(webview_label);
  m_events->forget_webview(webview_label);
  m_channels.release_page(webview_label);
  std::lock_guard lock(m_held_lock);
  std::erase_if(m_held, [&](const HeldRequest& held) { return held.webview_label == webview_label; });
}

PageLoadId Bridge::page_load(const std::string& webview_label) const {
  return m_page_loads->current(webview_label);
}

platform::App* Bridge::app() {
  std::lock_guard lock(m_app_lock);
  return m_app;
}

base::Result<std::vector<platform::PageScript>, std::string> Bridge::page_scripts() const {
  return page::bridge_scripts({m_invoke_key, m_loopback_host, m_labels.window, m_labels.webview});
}

// Every early return answers through the responder, so the page gets a status for a wrong method,
// a missing webview or a request that does not parse.
void Bridge::handle_scheme_request(platform::SchemeRequest request, platform::SchemeResponder respond) {
  if (request.method == "OPTIONS") return respond(preflight_response());
  if (request.method != "POST")
    return respond(failure_response({405, "only POST and OPTIONS are allowed"}));

  platform::App* application = app();
  platform::Webview* webview = application ? application->get_webview(request.webview_label) : nullptr;
  if (webview == nullptr) return respond(failure_response({500, "failed to acquire webview reference"}));

  // The parser asks the dispatcher, by identifier, in which form the command wants its payload.
  auto call = parse_scheme_request(std::move(request), [this](std::string_view identifier) {
    return m_dispatcher.payload_form(identifier);
  });
  if (!call.has_value()) return respond(failure_response(call.error()));
  // The labels come from the webview that was found; the access check depends on them, so they are
  // set before dispatch.
  call.value().webview_label = webview->label();
  call.value().window_label = webview->window_label();

  // Two callbacks need the one responder: the first answers the request, the second moves the
  // responder into m_held and leaves the request open. Once it has moved, the first has nothing
  // left to answer with.
  auto shared = std::make_shared<platform::SchemeResponder>(std::move(respond));
  Responder responder([shared](Reply reply) { (*shared)(reply_response(std::move(reply))); },
                      [this, shared, label = webview->label()] {
                        std::lock_guard lock(m_held_lock);
                        m_held.push_back({label, std::move(*shared)});
                        // Bounds the open requests: one more than kMaxHeldRequests drops the
                        // oldest, whichever page it belongs to.
                        if (m_held.size() > kMaxHeldRequests) m_held.pop_front();
                      });
  m_dispatcher.dispatch(std::move(call).value(), std::move(responder));
}

void Bridge::handle_script_message(platform::ScriptMessage message) {
  platform::App* application = app();
  platform::Webview* webview = application ? application->get_webview(message.webview_label) : nullptr;
  // Without a webview there is no page to run a script in, so the message is dropped, where a
  // scheme request would get a 500.
  if (webview == nullptr) return;

  auto call = parse_script_message(std::move(message), [this](std::string_view identifier) {
    return m_dispatcher.payload_form(identifier);
  });
  // A message that did not parse yields no callback ids to answer, so the error goes to the page's
  // console.
  if (!call.has_value()) return evaluate(webview->label(), console_error_script(call.error()));
  call.value().webview_label = webview->label();
  call.value().window_label = webview->window_label();

  // The reply is a script run in the page: it is for the page load that asked, or nobody.
  Responder responder([this, label = webview->label(),
                       page_load = m_page_loads->current(webview->label()),
                       callback = call.value().callback, error = call.value().error](Reply reply) {
    // The callback ids and the page load were captured before dispatch, since the call itself is
    // moved away and the page may have changed by the time of the reply.
    for (std::string& script : reply_scripts(std::move(reply), callback, error))
      evaluate_in(label, page_load, std::move(script));
  });
  m_dispatcher.dispatch(std::move(call).value(), std::move(responder));
}

void Bridge::evaluate(const std::string& webview_label, std::string script) {
  run_in_page(webview_label, [script = std::move(script)](platform::Webview& webview) mutable {
    (void)webview.evaluate_script(std::move(script));
  });
}

// Gathers values into one script per batch. Of three values sent before the queue runs, the first
// opens a batch and posts it; the other two get null from add() and travel with it.
void Bridge::run_callback(const std::string& webview_label, std::uint32_t id, std::string json_value) {
  platform::App* application = app();
  if (application == nullptr) return;
  auto opened = m_callback_batches->add(webview_label, id, std::move(json_value));
  if (opened == nullptr) return;  // it joined the batch already waiting
  // Through the queue even on the main thread, so that the values of this turn join it.
  post_to_page(*application, webview_label,
               [batches = m_callback_batches, opened](platform::Webview& webview) {
                 // The batch is read only when the posted task runs, so values that joined in the
                 // meantime are included. An empty script means there is nothing to run.
                 if (std::string script = batches->take_script(*opened); !script.empty())
                   (void)webview.evaluate_script(std::move(script));
               });
}

void Bridge::evaluate_in(const std::string& webview_label, PageLoadId page_load, std::string script) {
  // Checked where the script is handed over, on the main thread, where page loads end.
  run_in_page(webview_label, [page_loads = m_page_loads, page_load,
                              script = std::move(script)](platform::Webview& webview) mutable {
    // Callback ids mean something only to the page load that issued them. After a reload the
    // current id differs, and the late reply is dropped instead of reaching the new page.
    if (page_loads->current(webview.label()) == page_load)
      (void)webview.evaluate_script(std::move(script));
  });
}

void Bridge::run_in_page(const std::string& webview_label,
                         std::function<void(platform::Webview&)> deliver) {
  platform::App* application = app();
  if (application == nullptr) return;
  // Values sent after this script must not join a batch that goes before it.
  m_callback_batches->close();
  // On the main thread, with none of the scripts posted from other threads still waiting,
  // the script goes to the webview at once: the hop through the queue would cost a turn of
  // the main loop per reply, and the scripts still reach the page in the order they came.
  if (m_queued_scripts->load() == 0 && application->is_main_thread()) {
    // A webview that no longer exists drops the script silently.
    if (platform::Webview* webview = application->get_webview(webview_label)) deliver(*webview);
    return;
  }
  post_to_page(*application, webview_label, std::move(deliver));
}

void Bridge::post_to_page(platform::App& running, const std::string& webview_label,
                          std::function<void(platform::Webview&)> deliver) {
  platform::App* application = &running;
  // Counted before posting, because the task may run and count down before post() returns. While
  // the count is above zero, scripts from the main thread queue as well and cannot overtake this
  // one.
  m_queued_scripts->fetch_add(1);
  const bool posted = application->post(
      [application, webview_label, deliver = std::move(deliver), queued = m_queued_scripts]() mutable {
        // Comes before the lookup, so the count also falls when the webview is gone.
        queued->fetch_sub(1);
        if (platform::Webview* webview = application->get_webview(webview_label)) deliver(*webview);
      });
  // A refused task never runs its own decrement. Left counted, it would send every later script
  // through the queue.
  if (!posted) m_queued_scripts->fetch_sub(1);
}

void Bridge::emit(const std::string& event, const EventTarget& target, const JsonText& payload) {
  // The event table picks the webviews and the listener ids in each; the payload is already JSON
  // text and goes into each script as it is.
  m_events->deliver(event, target,
                    [&](const std::string& webview, const std::vector<std::uint32_t>& ids) {
                      evaluate(webview, delivery_script(event, payload.text, ids));
                    });
}

void Bridge::on_page_load(platform::Webview& webview) { end_page_load(webview.label()); }

platform::CloseDecision Bridge::on_window_event(platform::App& app, platform::Window& window,
                                                const platform::WindowEvent& event) {
  // Without an application, run_in_page would drop the event's script, so a window event that
  // comes first attaches it.
  if (this->app() == nullptr) attach(app);
  const std::string name = window_event_name(event);
  const EventTarget target = EventTarget::window(window.label());
  // Taken before the event goes out, so that the close decision rests on the listeners that were
  // there when it arrived.
  const bool listened = !m_events->matching(name, target).empty();
  emit(name, target, JsonText{to_json_text(window_event_payload(event))});
  // Follows the emit: ending the page load forgets the webview's listeners, and the destroyed
  // event would then find none of them.
  if (std::holds_alternative<platform::Destroyed>(event))
    if (platform::Webview* webview = window.webview()) end_page_load(webview->label());
  // With a listener for the close request, the window stays open and the page decides; with none,
  // the close proceeds.
  if (std::holds_alternative<platform::CloseRequested>(event) && listened)
    return platform::CloseDecision::Prevent;
  return platform::CloseDecision::Proceed;
}

}  // namespace bridge
