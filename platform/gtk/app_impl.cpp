#include "platform/gtk/app_impl.h"

#include <algorithm>
#include <utility>

#include "platform/gtk/backend.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/uri_scheme.h"

namespace platform::gtk {

// ----- MainQueue ---------------------------------------------------------------------------

MainQueue::MainQueue(GMainContext* context) : m_context(g_main_context_ref(context)) {}

MainQueue::~MainQueue() { g_main_context_unref(m_context); }

bool MainQueue::post(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  if (!m_open) return false;  // `task` is destroyed unrun when it goes out of scope
  m_tasks.push_back(std::move(task));
  if (!m_scheduled) {
    m_scheduled = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, dispatch, new std::shared_ptr<MainQueue>(shared_from_this()),
                          [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
    g_source_attach(source, m_context);
    g_source_unref(source);
  }
  return true;
}

void MainQueue::close() {
  std::deque<std::function<void()>> unrun;
  {
    std::lock_guard lock(m_mutex);
    m_open = false;
    unrun.swap(m_tasks);
  }
  // Destroyed here, outside the lock: a task's captures may post again (and be refused).
}

gboolean MainQueue::dispatch(gpointer data) {
  auto& queue = **static_cast<std::shared_ptr<MainQueue>*>(data);
  // Run what is queued now, one task at a time and in order; tasks posted meanwhile wait for
  // the next dispatch, so that a task that posts again cannot starve the loop.
  std::size_t budget;
  {
    std::lock_guard lock(queue.m_mutex);
    budget = queue.m_tasks.size();
  }
  while (budget-- > 0) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue.m_mutex);
      if (!queue.m_open || queue.m_tasks.empty()) break;
      task = std::move(queue.m_tasks.front());
      queue.m_tasks.pop_front();
    }
    task();
  }
  std::lock_guard lock(queue.m_mutex);
  if (queue.m_open && !queue.m_tasks.empty()) return G_SOURCE_CONTINUE;
  queue.m_scheduled = false;
  return G_SOURCE_REMOVE;
}

// ----- AppImpl -----------------------------------------------------------------------------

namespace {

std::string escape_js_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<') {
      char buffer[8];
      g_snprintf(buffer, sizeof buffer, "\\u%04x", byte);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The page-side end of a script message handler: a frozen global object of the handler's
// name whose postMessage hands a value to the native handler. It keeps its own reference to
// WebKit's handler, so page code that later replaces window.webkit cannot redirect it.
std::string message_object_script(const std::string& name) {
  std::string quoted = escape_js_string(name);
  return "(function () {\n"
         "  var handlers = window.webkit && window.webkit.messageHandlers;\n"
         "  var target = handlers && handlers[" + quoted + "];\n"
         "  if (!target) return;\n"
         "  Object.defineProperty(window, " + quoted + ", {\n"
         "    value: Object.freeze({ postMessage: function (message) { target.postMessage(message); } }),\n"
         "    writable: false, configurable: false, enumerable: false\n"
         "  });\n"
         "})();";
}

WebKitUserScript* user_script(const PageScript& script) {
  return webkit_user_script_new(script.source.c_str(),
                                script.scope == FrameScope::AllFrames
                                    ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                    : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

}  // namespace

AppImpl::AppImpl(BuilderParts parts, AppConfig config)
    : m_parts(std::move(parts)),
      m_config(std::move(config)),
      m_main_thread(std::this_thread::get_id()),
      m_queue(std::make_shared<MainQueue>(g_main_context_default())) {}

AppImpl::~AppImpl() {
  m_queue->close();
  for (auto& window : m_windows) window->destroy_silently();
  m_windows.clear();
  m_graveyard.clear();
  m_trays.clear();
  m_contexts.clear();
  if (m_loop) g_main_loop_unref(m_loop);
}

base::Result<int, RunError> AppImpl::run() {
  m_loop = g_main_loop_new(nullptr, FALSE);
  if (m_config->menu) m_menu_bar = m_config->menu;

  // The ready event: the loop is running, so the windows and the setup hook may post and
  // request an exit that the loop will carry out.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* app = static_cast<AppImpl*>(data);
        if (auto created = app->create_windows(); !created.has_value()) {
          app->m_error = RunError{RunError::Kind::Shell, created.error().message};
          app->stop(0);
          return G_SOURCE_REMOVE;
        }
        if (app->m_parts.setup) {
          auto done = app->m_parts.setup(*app);
          if (!done.has_value()) {
            app->m_error = RunError{RunError::Kind::Setup, done.error()};
            app->stop(0);
          }
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);

  g_main_loop_run(m_loop);

  // Whatever is still queued is destroyed unrun; windows go without further events.
  m_ending = true;
  m_queue->close();
  for (auto& window : m_windows) window->destroy_silently();
  m_windows.clear();
  m_graveyard.clear();
  m_trays.clear();
  // Let WebKit finish what the destroyed views left (their web processes end, the network
  // process writes cookies) before the contexts go.
  for (int round = 0; round < 1000 && g_main_context_pending(nullptr); ++round)
    g_main_context_iteration(nullptr, FALSE);
  m_contexts.clear();

  if (m_error) return base::Unexpected{*m_error};
  return m_status;
}

void AppImpl::stop(int status) {
  if (m_ending) return;
  m_status = status;
  m_ending = true;
  if (m_loop) g_main_loop_quit(m_loop);
}

Result<WebKitWebContext*> AppImpl::context_for(const WindowDefinition& definition) {
  // A data store identifier names a store of its own inside the application's folder.
  std::string store;
  if (definition.dataStoreIdentifier) {
    static const char* hex = "0123456789abcdef";
    for (std::uint8_t byte : *definition.dataStoreIdentifier) {
      store += hex[byte >> 4];
      store += hex[byte & 15];
    }
  }
  std::string key = definition.incognito          ? std::string("ephemeral")
                    : definition.dataDirectory     ? "folder:" + *definition.dataDirectory
                    : !store.empty()               ? "store:" + store
                                                   : std::string("default");
  if (definition.proxyUrl) key += " proxy:" + *definition.proxyUrl;
  if (auto found = m_contexts.find(key); found != m_contexts.end()) return found->second.get();

  WebKitWebsiteDataManager* manager = nullptr;
  std::string data_dir;
  if (definition.incognito) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    if (definition.dataDirectory) {
      data_dir = *definition.dataDirectory;
    } else {
      if (m_config->identifier.empty() || m_config->identifier.find('/') != std::string::npos ||
          m_config->identifier == "." || m_config->identifier == "..")
        return fail("the application identifier cannot name a website data folder");
      data_dir = std::string(g_get_user_data_dir()) + G_DIR_SEPARATOR_S + m_config->identifier;
    }
    std::string cache_dir =
        definition.dataDirectory
            ? data_dir + G_DIR_SEPARATOR_S + "cache"
            : std::string(g_get_user_cache_dir()) + G_DIR_SEPARATOR_S + m_config->identifier;
    if (!definition.dataDirectory && !store.empty()) {
      data_dir += std::string(G_DIR_SEPARATOR_S) + "stores" + G_DIR_SEPARATOR_S + store;
      cache_dir += std::string(G_DIR_SEPARATOR_S) + "stores" + G_DIR_SEPARATOR_S + store;
    }
    manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                              "base-cache-directory", cache_dir.c_str(), nullptr);
  }
  if (definition.proxyUrl) {
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(definition.proxyUrl->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  auto context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager));
  g_object_unref(manager);

  if (!definition.incognito) {
    std::string cookies = data_dir + G_DIR_SEPARATOR_S + "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_web_context_get_cookie_manager(context.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }

  for (const auto& [scheme, handler] : m_parts.schemes)
    register_uri_scheme(context.get(), scheme, handler, [this](WebKitWebView* view) {
      WebviewImpl* known = webview_of(view);
      return known ? known->label() : std::string();
    });

  // Nothing is ever downloaded: a link with the download attribute starts a download
  // without a policy decision, so it is stopped here before any file exists.
  g_signal_connect(context.get(), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);

  WebKitWebContext* raw = context.get();
  m_contexts.emplace(key, std::move(context));
  return raw;
}

GObjectPtr<WebKitUserContentManager> AppImpl::make_content_manager() const {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& [name, handler] : m_parts.message_handlers) {
    WebKitUserScript* script = user_script({message_object_script(name), FrameScope::MainFrameOnly});
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  for (const PageScript& page_script : m_parts.page_scripts) {
    WebKitUserScript* script = user_script(page_script);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  return content;
}

Result<void> AppImpl::create_windows() {
  for (const WindowSpec& window_spec : m_config->windows) {
    if (!window_spec.definition.create) continue;
    if (get_window(window_spec.definition.label))
      return fail("a window labelled \"" + window_spec.definition.label + "\" already exists");
    auto context = context_for(window_spec.definition);
    if (!context.has_value()) return base::Unexpected{context.error()};
    auto content = make_content_manager();
    auto window = WindowImpl::create(*this, window_spec, *context, content.get());
    if (!window.has_value()) return base::Unexpected{window.error()};
    WindowImpl& made = **window;
    m_windows.push_back(std::move(*window));
    if (m_menu_bar) install_window_menu_bar(made);
  }
  return {};
}

Window* AppImpl::get_window(std::string_view label) {
  for (auto& window : m_windows)
    if (window->label() == label) return window.get();
  return nullptr;
}

std::vector<Window*> AppImpl::windows() {
  std::vector<Window*> out;
  for (auto& window : m_windows) out.push_back(window.get());
  return out;
}

Webview* AppImpl::get_webview(std::string_view label) {
  for (auto& window : m_windows)
    if (window->webview() && window->webview()->label() == label) return window->webview();
  return nullptr;
}

WebviewImpl* AppImpl::webview_of(WebKitWebView* view) const {
  if (!view) return nullptr;
  for (const auto& window : m_windows)
    if (window->webview_impl() && window->webview_impl()->view() == view) return window->webview_impl();
  return nullptr;
}

Result<std::vector<Monitor>> AppImpl::available_monitors() const { return list_monitors(); }

Result<std::optional<Monitor>> AppImpl::primary_monitor() const {
  return platform::gtk::primary_monitor();
}

std::shared_ptr<const MenuCallbacks> AppImpl::menu_callbacks(WindowImpl* window) {
  auto callbacks = std::make_shared<MenuCallbacks>();
  // Selections reach the handlers through the queue, never inside GTK's activate signal.
  callbacks->item_selected = [this](const std::string& id) {
    m_queue->post([this, id] {
      auto handlers = m_menu_handlers;  // a handler may register another
      for (auto& handler : handlers) handler(*this, id);
    });
  };
  std::string label = window ? window->label() : std::string();
  callbacks->predefined = [this, label, app_wide = window == nullptr](const PredefinedItem& item) {
    WindowImpl* target = app_wide ? nullptr : static_cast<WindowImpl*>(get_window(label));
    if (!app_wide && !target) return;
    perform(item, target);
  };
  return callbacks;
}

void AppImpl::install_window_menu_bar(WindowImpl& window) {
  if (!m_menu_bar) {
    window.install_menu_bar(nullptr, GObjectPtr<GtkAccelGroup>());
    return;
  }
  auto accelerators = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  GtkWidget* bar = build_menu_bar(*m_menu_bar, menu_callbacks(&window), accelerators.get());
  window.install_menu_bar(bar, std::move(accelerators));
}

Result<void> AppImpl::build_tray(TrayIconSpec tray) {
  std::string id = (m_config->identifier.empty() ? std::string("app") : m_config->identifier) +
                   "-tray-" + std::to_string(++m_tray_count);
  auto icon = TrayIcon::create(id, tray, menu_callbacks(nullptr));
  if (!icon.has_value()) return base::Unexpected{icon.error()};
  m_trays.push_back(std::move(*icon));
  return {};
}

void AppImpl::on_menu_event(MenuEventHandler handler) { m_menu_handlers.push_back(std::move(handler)); }

Result<void> AppImpl::set_menu(MenuBar menu) {
  m_menu_bar = std::move(menu);
  for (auto& window : m_windows) install_window_menu_bar(*window);
  return {};
}

bool AppImpl::post(std::function<void()> task) { return m_queue->post(std::move(task)); }

bool AppImpl::is_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

Result<void> AppImpl::request_exit(int status) {
  bool queued = m_queue->post([this, status] {
    cleanup_before_exit();
    exit_process(status);
  });
  if (!queued) return fail("the event loop no longer takes requests");
  return {};
}

void AppImpl::cleanup_before_exit() {
  if (m_cleaned) return;
  m_cleaned = true;
  m_trays.clear();
  for (auto& window : m_windows) {
    if (window->webview()) window->webview()->resources().clear();
    window->resources().clear();
  }
  m_resources.clear();
}

void AppImpl::exit_process(int status) { stop(status); }

void AppImpl::window_destroyed(WindowImpl* window) {
  auto found = std::find_if(m_windows.begin(), m_windows.end(),
                            [&](const auto& held) { return held.get() == window; });
  if (found == m_windows.end()) return;
  // GTK is still inside the window's destroy signal: free it from the loop.
  m_graveyard.push_back(std::move(*found));
  m_windows.erase(found);
  m_queue->post([this] { m_graveyard.clear(); });
  if (m_windows.empty() && !m_ending)
    m_queue->post([this] {
      cleanup_before_exit();
      exit_process(0);
    });
}

WindowImpl* AppImpl::active_window() {
  for (auto& window : m_windows)
    if (gtk_window_is_active(window->gtk_window())) return window.get();
  return m_windows.empty() ? nullptr : m_windows.front().get();
}

void AppImpl::show_about(const PredefinedItem& item, WindowImpl* window) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  const AboutMetadata metadata = item.about.value_or(AboutMetadata{});
  gtk_about_dialog_set_program_name(about, metadata.name.value_or(m_config->product_name).c_str());
  if (metadata.version) gtk_about_dialog_set_version(about, metadata.version->c_str());
  if (metadata.copyright) gtk_about_dialog_set_copyright(about, metadata.copyright->c_str());
  if (metadata.credits) gtk_about_dialog_set_comments(about, metadata.credits->c_str());
  std::vector<const char*> authors;
  if (metadata.authors) {
    for (const auto& author : *metadata.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(about, authors.data());
  }
  if (window) gtk_window_set_transient_for(GTK_WINDOW(dialog), window->gtk_window());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void AppImpl::perform(const PredefinedItem& item, WindowImpl* window) {
  WindowImpl* target = window ? window : active_window();
  auto edit = [&](const char* command) {
    if (target && target->webview_impl())
      webkit_web_view_execute_editing_command(target->webview_impl()->view(), command);
  };
  switch (item.action) {
    case PredefinedAction::About:
      show_about(item, target);
      break;
    case PredefinedAction::Hide:
      for (auto& each : m_windows) gtk_widget_hide(GTK_WIDGET(each->gtk_window()));
      break;
    case PredefinedAction::Quit:
      // The application ends at once, through the loop, with the clean-up run first.
      (void)request_exit(0);
      break;
    case PredefinedAction::CloseWindow:
      if (target) (void)target->close();
      break;
    case PredefinedAction::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case PredefinedAction::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case PredefinedAction::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case PredefinedAction::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case PredefinedAction::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case PredefinedAction::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case PredefinedAction::Fullscreen:
      if (target) target->toggle_fullscreen();
      break;
    case PredefinedAction::Minimize:
      if (target) target->minimize();
      break;
    case PredefinedAction::Maximize:
      if (target) target->toggle_maximized();
      break;
    case PredefinedAction::Services:
    case PredefinedAction::HideOthers:
      break;  // no counterpart here; such items are not built
  }
}

// ----- The builder -------------------------------------------------------------------------

namespace {

class BuilderImpl final : public AppBuilder {
 public:
  base::Result<int, RunError> run(AppConfig config) override {
    if (!g_get_prgname() && !config.identifier.empty()) g_set_prgname(config.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr))
      return base::Unexpected{RunError{RunError::Kind::Shell,
                                       "GTK could not be initialised (no display to open)"}};
    // Both halves of WM_CLASS carry the identifier, as the desktop entry's StartupWMClass
    // does; GDK's initialisation sets the class half to the capitalised program name
    // ("Com.quorvane.desktop"), so this comes after it.
    if (!config.identifier.empty()) gdk_set_program_class(config.identifier.c_str());
    // No g_set_application_name(): GDK would give the product name to its hidden group
    // leader window too, and tools that look for the window by its title would find that
    // unmapped one first. Where the name is shown (About) it is passed explicitly.
    BuilderParts parts{m_services, page_scripts(), m_schemes, m_message_handlers, m_setup,
                       m_handlers};
    // The application outlives its run, for as long as the builder: threads that still hold
    // it (an async runtime winding down) get false from post() instead of a dangling object.
    m_app = std::make_unique<AppImpl>(std::move(parts), std::move(config));
    return m_app->run();
  }

 private:
  std::unique_ptr<AppImpl> m_app;
};

}  // namespace

std::unique_ptr<platform::AppBuilder> make_app_builder() { return std::make_unique<BuilderImpl>(); }

}  // namespace platform::gtk
