/*
 * Defines the main window and translates window definitions into the options the platform layer
 * takes. window_options() first checks the definition against a table of fields that cannot be
 * honoured and refuses it if one differs from its default; otherwise it copies the remaining
 * settings across. The same table feeds the list that unhonoured_window_fields() hands out, so the
 * check and the list agree.
 */
#include "config/window.h"

#include <array>

namespace config {

// Starts from the defaults and changes only fields that window_options() passes on. Setting one
// listed in kUnhonoured here would make that conversion fail.
WindowDefinition main_window_definition() {
  WindowDefinition window;
  window.label = std::string(kMainWindowLabel);
  window.width = 1512.0;
  window.height = 945.0;
  window.minWidth = 800.0;
  window.minHeight = 600.0;
  window.title = "Quorvane";
  // The page runs up to the top edge; the window buttons float over it.
  window.titleBarStyle = TitleBarStyle::Overlay;
  window.hiddenTitle = true;
  return window;
}

namespace {

// Whether `definition` leaves every field that no backend honours at its default; the name of
// the first that it does not.
struct Unhonoured {
  UnhonouredField field;
  bool (*is_default)(const WindowDefinition&);
};

// One use of the field name gives both the text for the error message and the member to compare,
// so the two cannot drift apart. The comparison is with a freshly built WindowDefinition, so a
// changed default is followed without an edit here. The field's type needs operator==.
#define QUORVANE_UNHONOURED(field, reason)                                                          \
  Unhonoured {                                                                                      \
    {#field, reason}, [](const WindowDefinition& d) { return d.field == WindowDefinition{}.field; } \
  }

// The order matters when several fields are set, because the error names just the first match.
const std::array kUnhonoured = {
    QUORVANE_UNHONOURED(preventOverflow,
                        "placement is the program's own (the 88 % rule), not the window's"),
    QUORVANE_UNHONOURED(contentProtected,
                        "macOS only: no desktop here can keep a window out of captures"),
    QUORVANE_UNHONOURED(acceptFirstMouse, "macOS only: X and Wayland always deliver the first click"),
    QUORVANE_UNHONOURED(tabbingIdentifier, "macOS only: native window tabs"),
    QUORVANE_UNHONOURED(additionalBrowserArgs, "Windows only: arguments of another web engine"),
    QUORVANE_UNHONOURED(shadow, "the window manager or compositor draws the shadow"),
    QUORVANE_UNHONOURED(windowEffects, "macOS and Windows only: vibrancy and blur materials"),
    QUORVANE_UNHONOURED(proxyUrl, "the program never sets a proxy; the system's settings apply"),
    QUORVANE_UNHONOURED(browserExtensionsEnabled, "Windows only: engine extensions"),
    QUORVANE_UNHONOURED(useHttpsScheme, "Windows only: the custom scheme's transport"),
    QUORVANE_UNHONOURED(backgroundThrottling, "macOS only, and WebKitGTK offers no control of it"),
    QUORVANE_UNHONOURED(allowLinkPreview, "macOS and iOS only: force-touch link previews"),
    QUORVANE_UNHONOURED(disableInputAccessoryView, "iOS only"),
    QUORVANE_UNHONOURED(dataDirectory, "the program's data always lives in its identifier's folder"),
    QUORVANE_UNHONOURED(scrollBarStyle, "Windows only: Fluent overlay scroll bars"),
};

#undef QUORVANE_UNHONOURED

// Must stay below kUnhonoured: objects in one source file are initialised in the order of their
// definitions, and this one copies from that table.
const std::array kUnhonouredFields = [] {
  std::array<UnhonouredField, kUnhonoured.size()> fields{};
  for (std::size_t i = 0; i < kUnhonoured.size(); ++i) fields[i] = kUnhonoured[i].field;
  return fields;
}();

}  // namespace

// The span views an array with static storage, so callers need not copy it.
std::span<const UnhonouredField> unhonoured_window_fields() { return kUnhonouredFields; }

base::Result<platform::WindowOptions, std::string> window_options(const WindowDefinition& d) {
  // With `shadow` changed on a window labelled "a", the error reads: window "a": shadow cannot be
  // honoured here (the window manager or compositor draws the shadow).
  for (const Unhonoured& unhonoured : kUnhonoured)
    if (!unhonoured.is_default(d))
      return base::Unexpected{"window \"" + d.label + "\": " + std::string(unhonoured.field.name) +
                              " cannot be honoured here (" + std::string(unhonoured.field.reason) + ")"};
  // Fields are copied by hand. A new WindowDefinition field needs a line here or an entry in
  // kUnhonoured, or setting it has no effect and gives no error.
  platform::WindowOptions options;
  options.label = d.label;
  options.create = d.create;
  options.title = d.title;
  options.width = d.width;
  options.height = d.height;
  options.min_width = d.minWidth;
  options.min_height = d.minHeight;
  options.max_width = d.maxWidth;
  options.max_height = d.maxHeight;
  options.x = d.x;
  options.y = d.y;
  options.center = d.center;
  options.title_bar_style = d.titleBarStyle;
  options.hidden_title = d.hiddenTitle;
  options.traffic_light_position = d.trafficLightPosition;
  options.decorations = d.decorations;
  options.transparent = d.transparent;
  options.background_color = d.backgroundColor;
  options.theme = d.theme;
  options.resizable = d.resizable;
  options.maximizable = d.maximizable;
  options.minimizable = d.minimizable;
  options.closable = d.closable;
  options.visible = d.visible;
  options.focus = d.focus;
  options.focusable = d.focusable;
  options.maximized = d.maximized;
  options.fullscreen = d.fullscreen;
  options.always_on_top = d.alwaysOnTop;
  options.always_on_bottom = d.alwaysOnBottom;
  options.visible_on_all_workspaces = d.visibleOnAllWorkspaces;
  options.skip_taskbar = d.skipTaskbar;
  options.window_class = d.windowClassname;
  options.parent = d.parent;
  options.user_agent = d.userAgent;
  // The definition says "disabled" and the option says "enabled", hence the negation.
  options.javascript = !d.javascriptDisabled;
  // Developer tools stay off when the definition leaves the choice open.
  options.devtools = d.devtools.value_or(false);
  options.drag_drop = d.dragDropEnabled;
  options.zoom_hotkeys = d.zoomHotkeysEnabled;
  options.data_store = d.dataStoreIdentifier;
  options.ephemeral_data = d.incognito;
  return options;
}

}  // namespace config
