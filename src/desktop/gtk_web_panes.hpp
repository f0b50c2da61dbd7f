#pragma once

// Web panes as child web views laid over the main window's page in a GtkOverlay. Each has
// its own ephemeral web context and content manager: no bridge, no application scheme, no
// storage shared with the interface. They may navigate to http and https addresses only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>

#include "app/web_pane_shell.hpp"
#include "base/main_thread.hpp"

namespace ombrel::desktop {

class GtkWebPanes final : public app::WebPaneShell {
 public:
  // `overlay` gives the window's overlay, or null once the window is gone.
  GtkWebPanes(MainThread& main_thread, std::function<GtkOverlay*()> overlay);
  ~GtkWebPanes() override;
  GtkWebPanes(const GtkWebPanes&) = delete;
  GtkWebPanes& operator=(const GtkWebPanes&) = delete;

  Result<void> add(const std::string& label, const std::string& url, app::WebPaneRect rect) override;
  Result<bool> show_at(const std::string& label, app::WebPaneRect rect) override;
  Result<bool> hide(const std::string& label) override;
  Result<bool> close(const std::string& label) override;
  Result<std::optional<std::string>> current_url(const std::string& label) override;

 private:
  struct Pane {
    WebKitWebView* view = nullptr;
    GdkRectangle at{};
  };
  // Everything below is touched on the main thread only.
  Result<void> add_on_main(const std::string& label, const std::string& url, app::WebPaneRect rect);
  void watch(GtkOverlay* overlay);
  Pane* find(const std::string& label);

  static gboolean on_child_position(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* at, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_view_destroyed(GtkWidget* view, gpointer self);

  MainThread& main_thread_;
  std::function<GtkOverlay*()> overlay_;
  GtkOverlay* watched_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, Pane> panes_;
};

}  // namespace ombrel::desktop
