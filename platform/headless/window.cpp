/*
 * Simulates windows and their web views as plain state: calls change fields, log what was asked
 * and queue the events a real windowing system would send. Most public calls go through check()
 * first, which enforces the loop's thread and fails once the window is destroyed. Window requests
 * are logged before an injected fault is considered, so refused ones can be seen too. Geometry is
 * stored in physical pixels and converted from logical units with the scale of a monitor taken
 * from the engine's options. Navigation, close and destroy decisions pass through the shared core.
 */
#include <algorithm>
#include <cmath>

#include "platform/headless/engine.h"

namespace platform::headless {

namespace {

// Halves round away from zero: 10 at scale 1.25 is 12.5 and becomes 13, while -10 becomes -13.
std::int32_t to_pixels(double logical, double scale) {
  return static_cast<std::int32_t>(std::llround(logical * scale));
}

// Negative lengths are raised to zero before the conversion, since a negative value would wrap to
// a huge unsigned size.
std::uint32_t to_size_pixels(double logical, double scale) {
  return static_cast<std::uint32_t>(std::llround(std::max(0.0, logical * scale)));
}

std::string url_of(const WindowSpec& window_spec) { return window_spec.start_url; }

}  // namespace

// ----- HeadlessWebview ---------------------------------------------------------------------

HeadlessWebview::HeadlessWebview(Engine& engine, std::string label, std::string url,
                                 std::vector<PageScript> page_scripts)
    : scripts(std::move(page_scripts)),
      m_engine(engine),
      m_label(std::move(label)),
      m_url(std::move(url)) {}

Result<void> HeadlessWebview::check() const {
  m_engine.check_main_thread();
  if (m_destroyed) return fail("the web view's window was destroyed");
  return {};
}

Result<void> HeadlessWebview::evaluate_script(std::string script) {
  if (auto ok = check(); !ok.has_value()) return ok;
  if (m_engine.has_fault(Fault::EvaluateScript)) return fail("the page did not take the script");
  // A long run does not keep the scripts, so the log cannot grow without limit. The call still
  // succeeds.
  if (!m_engine.options.long_run) evaluated.push_back(std::move(script));
  return {};
}

Result<void> HeadlessWebview::evaluate_navigation_script(std::string script) {
  return evaluate_script(std::move(script));
}

// Asks the core first. A refused navigation leaves the address and the page's resources alone but
// is still recorded with its decision.
NavigationDecision HeadlessWebview::navigate_to(std::string url) {
  NavigationDecision decision = m_engine.core().decide_navigation(*this, url);
  if (decision == NavigationDecision::Allow) {
    // Set before page_loaded(), so that the core sees the new address on the view. It is a copy
    // because `url` is still needed for the record below.
    m_url = url;
    m_resources.clear();  // the new document replaces the page that made them
    m_engine.core().page_loaded(*this);
  }
  navigations.push_back({std::move(url), decision});
  return decision;
}

void HeadlessWebview::fail_load(LoadFailure failure) {
  // An engine's failed load leaves the view on the address it tried.
  m_url = failure.url;
  m_resources.clear();
  m_engine.core().load_failed(*this, failure);
}

// The result tells only whether the view was usable. Whether the navigation was allowed is found
// in `navigations`.
Result<void> HeadlessWebview::navigate(const std::string& url) {
  if (auto ok = check(); !ok.has_value()) return ok;
  navigate_to(url);
  return {};
}

Result<PhysicalPosition> HeadlessWebview::position() const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  return PhysicalPosition{0, 0};
}

Result<PhysicalSize> HeadlessWebview::size() const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  // The view fills its window and holds no pointer to it, so it finds the window by their common
  // label and reports its inner size.
  const HeadlessWindow* window = m_engine.find_any(m_label);
  return window ? window->inner_size() : PhysicalSize{};
}

Result<void> HeadlessWebview::print() {
  if (auto ok = check(); !ok.has_value()) return ok;
  return {};
}

Result<void> HeadlessWebview::perform(PageAction action) {
  if (auto ok = check(); !ok.has_value()) return ok;
  actions.push_back(action);
  return {};
}

Result<void> HeadlessWebview::toggle_devtools() {
  if (auto ok = check(); !ok.has_value()) return ok;
  ++devtools_toggles;
  return {};
}

// ----- HeadlessWindow ----------------------------------------------------------------------

HeadlessWindow::HeadlessWindow(Engine& engine, const WindowSpec& window_spec)
    : m_engine(engine),
      m_label(window_spec.options.label),
      m_options(window_spec.options),
      m_visible(window_spec.options.visible),
      m_maximized(window_spec.options.maximized),
      m_webview(engine, window_spec.options.label, url_of(window_spec), engine.page_scripts) {
  std::optional<Monitor> start = engine.primary();
  double scale = start ? start->scale_factor : 1.0;
  // The size comes first because centring below needs m_inner.
  apply_inner_size({m_options.width, m_options.height});
  // An explicit position counts only if both coordinates are given. It is scaled by the primary
  // monitor: x 100 at scale 1.5 becomes 150.
  if (m_options.x && m_options.y) {
    m_position = {to_pixels(*m_options.x, scale), to_pixels(*m_options.y, scale)};
  } else if (start && m_options.center) {
    // Half the space left over on each axis: 800 by 600 on a 1920 by 1080 monitor at the origin
    // lands at (560, 240). The casts to signed matter when the window is larger than the monitor:
    // a width of 2000 gives -40, where unsigned subtraction would wrap.
    m_position = {start->position.x +
                      (std::int32_t(start->size.width) - std::int32_t(m_inner.width)) / 2,
                  start->position.y +
                      (std::int32_t(start->size.height) - std::int32_t(m_inner.height)) / 2};
  } else if (start) {
    m_position = start->position;
  }
  // The window takes focus from the others, which queue their loss, but queues no Focused event of
  // its own, unlike show().
  if (m_visible && m_options.focus && m_options.focusable) {
    engine.focus(*this);
    m_focused = true;
  }
}

Result<void> HeadlessWindow::check() const {
  m_engine.check_main_thread();
  if (m_destroyed) return fail("the window was destroyed");
  return {};
}

// Gives the simple state getters the same thread and destroyed checks as the other calls.
Result<bool> HeadlessWindow::flag(bool value) const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  return value;
}

// A window that lies outside every monitor is treated as being on the first one listed, which need
// not be the primary. The result is empty only when there are no monitors, and scale() then uses
// 1.0.
std::optional<Monitor> HeadlessWindow::monitor() const {
  if (auto found = m_engine.monitor_containing(m_position)) return found;
  if (m_engine.options.monitors.empty()) return std::nullopt;
  return m_engine.options.monitors.front();
}

double HeadlessWindow::scale() const {
  auto current = monitor();
  return current ? current->scale_factor : 1.0;
}

void HeadlessWindow::apply_inner_size(LogicalSize logical) {
  // Like a real window, the content area never goes below or above the options' limits.
  double width = logical.width, height = logical.height;
  // The limits are in logical units and apply before scaling: a width of 300 with a minimum of 400
  // at scale 1.5 gives 600 pixels. The minimum is applied last, so it wins over a smaller maximum.
  if (m_options.max_width) width = std::min(width, *m_options.max_width);
  if (m_options.max_height) height = std::min(height, *m_options.max_height);
  if (m_options.min_width) width = std::max(width, *m_options.min_width);
  if (m_options.min_height) height = std::max(height, *m_options.min_height);
  double s = scale();
  m_inner = {to_size_pixels(width, s), to_size_pixels(height, s)};
}

Result<std::optional<Monitor>> HeadlessWindow::current_monitor() const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  if (m_engine.has_fault(Fault::CurrentMonitor))
    return fail("the windowing system did not report a monitor");
  return monitor();
}

Result<std::optional<Monitor>> HeadlessWindow::primary_monitor() const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  return m_engine.primary();
}

Result<std::vector<Monitor>> HeadlessWindow::available_monitors() const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  return m_engine.options.monitors;
}

Result<std::optional<Monitor>> HeadlessWindow::monitor_from_point(double x, double y) const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  // Rounds down instead of towards zero: -0.5 becomes -1 and stays off a monitor that starts at 0.
  return m_engine.monitor_containing(
      {static_cast<std::int32_t>(std::floor(x)), static_cast<std::int32_t>(std::floor(y))});
}

Result<PhysicalPosition> HeadlessWindow::cursor_position() const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  return PhysicalPosition{0, 0};
}

Result<double> HeadlessWindow::scale_factor() const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  return scale();
}

Result<void> HeadlessWindow::set_size(LogicalSize size) {
  if (auto ok = check(); !ok.has_value()) return ok;
  requests.push_back(SizeRequest{size});
  if (m_engine.has_fault(Fault::SetSize)) return fail("the windowing system refused the size");
  PhysicalSize before = m_inner;
  apply_inner_size(size);
  // Compares the pixels after limiting, so a request that the limits turn into the current size
  // queues no event.
  if (m_inner != before) m_engine.queue_event(m_label, Resized{m_inner});
  return {};
}

Result<void> HeadlessWindow::set_position(LogicalPosition position) {
  if (auto ok = check(); !ok.has_value()) return ok;
  requests.push_back(PositionRequest{position});
  if (m_engine.has_fault(Fault::SetPosition)) return fail("the windowing system refused the position");
  // Uses the scale of the monitor the window is on before the move, not that of its destination.
  double s = scale();
  PhysicalPosition next{to_pixels(position.x, s), to_pixels(position.y, s)};
  if (next != m_position) {
    m_position = next;
    m_engine.queue_event(m_label, Moved{m_position});
  }
  return {};
}

Result<PhysicalSize> HeadlessWindow::inner_size() const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  return m_inner;
}

// Headless windows have no frame: outer and inner geometry coincide.
Result<PhysicalSize> HeadlessWindow::outer_size() const { return inner_size(); }

Result<PhysicalPosition> HeadlessWindow::inner_position() const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  return m_position;
}

Result<PhysicalPosition> HeadlessWindow::outer_position() const { return inner_position(); }

Result<std::string> HeadlessWindow::title() const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  return m_options.title;
}

Result<Theme> HeadlessWindow::theme() const {
  if (auto ok = check(); !ok.has_value()) return base::Unexpected{ok.error()};
  // Any setting other than Dark reports Light, as there is no system theme to ask.
  return m_options.theme == WindowTheme::Dark ? Theme::Dark : Theme::Light;
}

Result<void> HeadlessWindow::show() {
  if (auto ok = check(); !ok.has_value()) return ok;
  requests.push_back(WindowAction::Show);
  if (m_engine.has_fault(Fault::Show)) return fail("the windowing system refused to show it");
  // Showing also restores a minimized window and takes focus if it does not have it. These changes
  // come after the fault check, so a refused show leaves the state as it was.
  m_visible = true;
  m_minimized = false;
  if (!m_focused) {
    m_engine.focus(*this);
    m_focused = true;
    m_engine.queue_event(m_label, Focused{true});
  }
  return {};
}

Result<void> HeadlessWindow::set_focus() {
  if (auto ok = check(); !ok.has_value()) return ok;
  requests.push_back(WindowAction::SetFocus);
  if (m_engine.has_fault(Fault::SetFocus)) return fail("the windowing system refused focus");
  // A hidden, minimized or already focused window succeeds without change or event, though the
  // request has been logged.
  if (!m_visible || m_minimized || m_focused) return {};
  m_engine.focus(*this);
  m_focused = true;
  m_engine.queue_event(m_label, Focused{true});
  return {};
}

// Only the flag changes: size and position stay as they are, and no event is queued.
Result<void> HeadlessWindow::maximize() {
  if (auto ok = check(); !ok.has_value()) return ok;
  requests.push_back(WindowAction::Maximize);
  m_maximized = true;
  return {};
}

Result<void> HeadlessWindow::unmaximize() {
  if (auto ok = check(); !ok.has_value()) return ok;
  requests.push_back(WindowAction::Unmaximize);
  m_maximized = false;
  return {};
}

Result<void> HeadlessWindow::start_dragging() {
  if (auto ok = check(); !ok.has_value()) return ok;
  requests.push_back(WindowAction::StartDragging);
  return {};
}

Result<void> HeadlessWindow::popup_menu(Menu menu, std::optional<LogicalPosition> at) {
  if (auto ok = check(); !ok.has_value()) return ok;
  popups.push_back({std::move(menu), at});
  return {};
}

Result<void> HeadlessWindow::close() {
  if (auto ok = check(); !ok.has_value()) return ok;
  requests.push_back(WindowAction::Close);
  // The core may veto the close. Otherwise destroy() runs its own check and logs its own request,
  // so a completed close leaves Close followed by Destroy.
  if (m_engine.core().close_requested(*this) == CloseDecision::Prevent) return {};
  return destroy();
}

Result<void> HeadlessWindow::destroy() {
  if (auto ok = check(); !ok.has_value()) return ok;
  requests.push_back(WindowAction::Destroy);
  // Marked first, so that code run by the cleanup or by the core below already gets an error from
  // checked calls on this window. A second destroy() fails in check() for the same reason.
  m_destroyed = true;
  m_visible = false;
  // Cleared directly and not through lose_focus(), so destruction queues no Focused{false}.
  m_focused = false;
  m_webview.set_destroyed();
  clear_resources();
  m_engine.core().window_destroyed(*this);
  return {};
}

// Called by Engine::focus() when another window takes over, and by hide() and minimize(). It does
// not touch `requests`, as nobody asked this window for it.
void HeadlessWindow::lose_focus() {
  m_focused = false;
  if (!m_destroyed) m_engine.queue_event(m_label, Focused{false});
}

void HeadlessWindow::hide() {
  m_visible = false;
  if (m_focused) lose_focus();
}

// m_visible stays true, so is_visible() still says yes. Until show() clears the flag, set_focus()
// has no effect.
void HeadlessWindow::minimize() {
  m_minimized = true;
  if (m_focused) lose_focus();
}

// Window and web view own separate tables, and both are emptied here. A navigation clears only the
// web view's table.
void HeadlessWindow::clear_resources() {
  m_resources.clear();
  m_webview.resources().clear();
}

}  // namespace platform::headless
