/*
 * Builds the single-window application. DesktopApp owns the core, the GTK application, the bridge,
 * the asset protocol and the main window; it registers GTK-backed services for the core when
 * constructed and withdraws them when destroyed. GTK's startup signal installs the menu. The first
 * activate creates the web context and the window and then runs the core's set-up step, while
 * later activations only show the window. Quitting lets the page settle before the main loop ends,
 * and the core is shut down after the loop returns.
 */
#include "desktop/desktop_app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/asset_scope.hpp"
#include "app/clipboard.hpp"
#include "app/file_dialogs.hpp"
#include "app/opener.hpp"
#include "base/app_paths.hpp"
#include "base/event_sink.hpp"
#include "commands/core_context.hpp"
#include "commands/setup_step.hpp"
#include "desktop/app_icon.hpp"
#include "desktop/app_menu.hpp"
#include "desktop/asset_protocol.hpp"
#include "desktop/automation_opener.hpp"
#include "desktop/bridge.hpp"
#include "desktop/dropped_files.hpp"
#include "desktop/event_delivery.hpp"
#include "desktop/file_drop_relay.hpp"
#include "desktop/framework_commands.hpp"
#include "desktop/glib_main_thread.hpp"
#include "desktop/gtk_clipboard.hpp"
#include "desktop/gtk_file_dialogs.hpp"
#include "desktop/gtk_web_panes.hpp"
#include "desktop/main_window.hpp"
#include "desktop/page_settle.hpp"
#include "desktop/portal_warmup.hpp"
#include "desktop/startup.hpp"
#include "desktop/tray_icon.hpp"

namespace ombrel::desktop {
namespace {

// The name WebDriver sessions ask for as their browserName.
constexpr const char* kAutomationName = "ombrel";

// How long a quit waits for the page to write its last change.
constexpr std::chrono::milliseconds kPageSettleLimit{2000};

class DesktopApp {
 public:
  // Member order matters: events_ and core_ use main_thread_, while framework_ and bridge_ use
  // app_ and the core's dispatcher, so each is declared after what it uses. protocol_ reaches the
  // view later through window_, which is still null here.
  DesktopApp(AppContext context, const DesktopOptions& options)
      : context_(std::move(context)),
        options_(options),
        events_(main_thread_),
        core_(main_thread_, events_, {.runtime = {}, .test_commands = options.test_commands, .shutdown = {}}),
        app_(gtk_application_new(std::string(kBundleIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS)),
        framework_(G_APPLICATION(app_), events_),
        bridge_(core_.dispatcher(), framework_, main_thread_),
        protocol_(context_, [this] { return window_ ? window_->view() : nullptr; }) {
    app::register_clipboard(std::make_shared<GtkClipboardService>(main_thread_));
    app::register_file_dialogs(std::make_shared<GtkFileDialogs>());
    app::register_web_pane_shell(std::make_shared<GtkWebPanes>(
        main_thread_, [this] { return window_ && window_->alive() ? window_->overlay() : nullptr; }));
    if (options_.automation) {
      // The automation opener wraps the opener registered before it, so revealing items keeps
      // working; the destructor registers null in its place.
      app::register_opener(std::make_shared<AutomationOpener>(events_, app::current_opener()));
    }
    g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  }

  // Services are unregistered before the window goes, because the web-pane callback reaches
  // window_ through this object.
  ~DesktopApp() {
    if (options_.automation) app::register_opener(nullptr);
    app::register_clipboard(nullptr);
    app::register_file_dialogs(nullptr);
    app::register_web_pane_shell(nullptr);
    // The window is released before the web context and the application it was built from are
    // unreferenced.
    window_.reset();
    if (web_context_) g_object_unref(web_context_);
    g_object_unref(app_);
  }

  int run(char* program) {
    // GApplication refuses options it does not know, and ours are already parsed.
    char* argv[] = {program, nullptr};
    const int status = g_application_run(G_APPLICATION(app_), 1, argv);
    // Core shutdown runs only after the main loop has returned.
    on_exit();
    return status;
  }

 private:
  static void on_startup(GApplication*, gpointer data) {
    auto* self = static_cast<DesktopApp*>(data);
    // The menu actions capture self and check window_ on every call, because startup runs before
    // any window exists.
    self->menu_ = MenuActions{
        .about = [self] { self->show_about(); },
        .hide = [self] { if (self->window_) self->window_->hide(); },
        .quit = [self] { self->quit(); },
        .edit = [self](const char* command) {
          if (self->window_ && self->window_->view()) webkit_web_view_execute_editing_command(self->window_->view(), command);
        },
        .toggle_fullscreen = [self] { self->toggle_fullscreen(); },
        .minimize = [self] { if (self->window_) self->window_->minimize(); },
        .zoom = [self] { if (self->window_) self->window_->toggle_maximize(); },
    };
    install_app_menu(self->app_, self->menu_);
    set_default_window_icon();
  }

  // The first activation is the launch itself; every later one is a second launch handed
  // over by the single-instance service.
  static void on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<DesktopApp*>(data);
    if (self->created_) {
      self->show_main_window();
      return;
    }
    self->created_ = true;
    self->create_window();
    self->setup_app();
  }

  void show_main_window() {
    if (window_ && window_->alive()) window_->show();
  }

  // The menu's Quit and the tray's quit entry: the page writes what it still holds first.
  void quit() {
    auto end = [this] { g_application_quit(G_APPLICATION(app_)); };
    // With no live window there is nothing to settle, so the application quits at once; otherwise
    // end is handed to PageSettle with the two-second limit.
    if (!window_ || !window_->alive()) return end();
    page_settle_.run(window_->view(), kPageSettleLimit, end);
  }

  WebKitWebContext* web_context() {
    // Created once and cached; create_window is its first caller and the destructor releases it.
    if (web_context_) return web_context_;
    WebKitWebsiteDataManager* data = nullptr;
    const auto& data_dir = core_.app().app_data_dir();
    if (data_dir) {
      // Local storage and databases live with the application's data and survive restarts.
      const std::string base = (*data_dir / "webview").string();
      // The cache sits under the user's cache directory, in a folder named by the bundle
      // identifier, apart from the persistent data.
      const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / kBundleIdentifier).string();
      data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                             cache.c_str(), nullptr);
    } else {
      std::fprintf(stderr, "ombrel: no data directory (%s); the page's storage will not persist\n",
                   data_dir.error().c_str());
      // Without a data directory the view still starts, but on ephemeral storage.
      data = webkit_website_data_manager_new_ephemeral();
    }
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    // The context keeps the data manager alive, so the local reference is dropped.
    g_object_unref(data);
    // The custom protocol is registered on the context before any view loads from it.
    protocol_.register_with(web_context_);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return web_context_;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kAutomationName);
    webkit_application_info_set_version(info, 0, 8, 1);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                       auto* self = static_cast<DesktopApp*>(d);
                       return self->window_ ? self->window_->view() : nullptr;
                     }),
                     data);
  }

  void create_window() {
    WebKitWebContext* context = web_context();
    // The bridge installs its handler on the content manager before the window is built from it;
    // the reference taken here is released once the window holds it.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    bridge_.attach(content, std::string(kMainLabel));
    window_ = std::make_unique<MainWindow>(app_, context, content, context_.window, options_.automation);
    g_object_unref(content);
    // Parts that need the view are wired only after the window exists, and the entry page loads
    // last, so every handler is in place for the first document.
    bridge_.set_view(window_->view());
    events_.attach(window_->view());
    drop_relay_.attach(GTK_WIDGET(window_->view()), [this](const Json& payload) { emit_event(events_, kFileDropEvent, payload); });
    framework_.set_window(window_.get());
    window_->set_external_open([this](const std::string& uri) { open_external(uri); });
    g_signal_connect(window_->view(), "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(window_->window(), "destroy", G_CALLBACK(on_window_destroyed), this);
    window_->load(std::string(kEntryUrl).c_str());
  }

  // Under automation the request is told to the page instead, so that tests see it without
  // a browser starting.
  void open_external(const std::string& uri) {
    if (options_.automation) {
      emit_event(events_, "automation://open-external", Json(uri));
      return;
    }
    // A failed open is only logged; the page is not told.
    if (auto opened = app::current_opener()->open_url(uri); !opened) {
      std::fprintf(stderr, "ombrel: could not open a link: %s\n", opened.error().c_str());
    }
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has no listeners yet.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<DesktopApp*>(data)->events_.reset_listeners();
  }

  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<DesktopApp*>(data);
    // Everything that holds the view lets go of it first, so later events and replies find no
    // destroyed widget.
    self->events_.detach();
    self->bridge_.set_view(nullptr);
    self->framework_.set_window(nullptr);
    // Only automation destroys the window; the process ends with it.
    g_application_quit(G_APPLICATION(self->app_));
  }

  // The set-up step: runs once, right after the window exists.
  void setup_app() {
    // Folders whose files the page may load through the local-file protocol.
    // The font cache and the editor's scratch folder (downloaded copies and previews).
    if (const auto& data_dir = core_.app().app_data_dir(); data_dir) {
      // Both folders are allowed only when the data directory resolved; without it the page can
      // load from neither.
      app::asset_scope().allow_directory(*data_dir / "fonts");
      app::asset_scope().allow_directory(*data_dir / "editor-scratch");
    }
    commands::SetupHooks hooks;
    // The core's set-up step receives this hook to build the tray, whose actions come back to this
    // window and whose runtime folder lies under the user's runtime directory.
    hooks.build_tray = [this]() -> Result<std::shared_ptr<app::TrayIcon>> {
      app::TrayWindowActions actions{
          .show_main_window = [this] { show_main_window(); },
          .quit = [this] { quit(); },
      };
      auto tray = AppIndicatorTray::create(core_.app(), std::move(actions),
                                           std::filesystem::path(g_get_user_runtime_dir()) / kBundleIdentifier);
      // A creation error is passed back to the set-up step instead of being handled here.
      if (!tray) return unexpected(std::move(tray).error());
      return std::shared_ptr<app::TrayIcon>(std::move(*tray));
    };
    if (auto done = commands::setup_app(core_, hooks); !done) {
      std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
      // A failed set-up step is logged and the process ends at once.
      std::abort();
    }
  }

  // Under automation the page is told instead: a native panel would stay over the window,
  // out of the driver's reach, for the rest of the session.
  void show_about() {
    if (options_.automation) {
      emit_event(events_, "automation://about",
                 Json{{"name", std::string(kProductName)}, {"version", std::string(kAppVersion)}});
      return;
    }
    // Without a live window the about dialog opens with no parent.
    GtkWindow* parent = window_ && window_->alive() ? window_->window() : nullptr;
    gtk_show_about_dialog(parent, "program-name", std::string(kProductName).c_str(), "version",
                          std::string(kAppVersion).c_str(), nullptr);
  }

  void toggle_fullscreen() {
    if (!window_ || !window_->alive()) return;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_->window()));
    // Fullscreen is read from the GDK window state; a window with no GDK window yet counts as not
    // fullscreen, so it is made fullscreen.
    const bool fullscreen = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
    if (fullscreen) {
      gtk_window_unfullscreen(window_->window());
    } else {
      gtk_window_fullscreen(window_->window());
    }
  }

  // The exit event: everything the core started ends with the process, the extensions'
  // sidecars before their processes (the core's shut-down order).
  void on_exit() { core_.shutdown(); }

  AppContext context_;
  DesktopOptions options_;
  GlibMainThread main_thread_;
  WebViewEventSink events_;
  commands::CoreContext core_;
  GtkApplication* app_;
  FrameworkCommands framework_;
  Bridge bridge_;
  AssetProtocol protocol_;
  MenuActions menu_;
  FileDropRelay drop_relay_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  PageSettle page_settle_;
  bool created_ = false;
};

}  // namespace

int run(char* program, const DesktopOptions& options) {
  // The portal is started and the context built before GTK initialises; without a display the run
  // returns 1 before any application object exists.
  start_desktop_portal_early();
  AppContext context = build_context_on_startup_thread();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "ombrel: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
    return 1;
  }
  DesktopApp app(std::move(context), options);
  return app.run(program);
}

}  // namespace ombrel::desktop
