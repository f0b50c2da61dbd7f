#pragma once

// The window "main" and its web view "main": created once, hidden instead of closed, shown
// again by a second launch.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "desktop/app_context.hpp"

namespace ombrel::desktop {

class MainWindow {
 public:
  // `automation`: the view is driven by WebDriver, and its "close" destroys the window so
  // that ending the session ends the process.
  MainWindow(GtkApplication* app, WebKitWebContext* context, WebKitUserContentManager* content,
             const WindowConfig& config, bool automation);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // Holds the page and, laid over it, the web panes.
  GtkOverlay* overlay() const { return overlay_; }
  bool alive() const { return window_ != nullptr; }

  void load(const char* url);
  // Unminimize, show, focus; each request is made whatever became of the previous one.
  void show();
  void hide();
  void minimize();
  void toggle_maximize();
  // Asks the window to close: the close handler hides it.
  void request_close();
  // Starts a move drag from the page's latest primary-button press; false without one.
  bool start_dragging();
  // Where links that leave the application go (external_links.hpp).
  void set_external_open(std::function<void(const std::string& uri)> open) { external_open_ = std::move(open); }

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  GdkEvent* last_press_ = nullptr;
  std::function<void(const std::string& uri)> external_open_;
};

}  // namespace ombrel::desktop
