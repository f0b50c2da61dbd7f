/*
 * Places extra web views, known by label, on the main window's overlay. Every public call runs on
 * the main thread. add creates a view in a shared ephemeral context and stores its pixel
 * rectangle; the overlay's get-child-position signal then reads that rectangle to place the view.
 * show_at updates the rectangle and queues a resize so the new place takes effect. close destroys
 * the view, and its destroy handler erases it from panes_. Navigation inside panes is limited to
 * http and https addresses.
 */
#include "desktop/gtk_web_panes.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "desktop/on_main_thread.hpp"

namespace ombrel::desktop {
namespace {

bool web_address(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view text(uri);
  return text.starts_with("http://") || text.starts_with("https://");
}

// Logical units to whole pixels, never smaller than 1 × 1.
GdkRectangle pixels(const app::WebPaneRect& r) {
  // For example, {x 10.4, y 20.6, width 0.3, height 99.5} becomes x 10, y 21, width 1, height 100;
  // a width or height below 1 is raised to 1 before rounding.
  return GdkRectangle{static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                      std::max(1, static_cast<int>(std::lround(std::max(r.width, 1.0)))),
                      std::max(1, static_cast<int>(std::lround(std::max(r.height, 1.0))))};
}

}  // namespace

GtkWebPanes::GtkWebPanes(MainThread& main_thread, std::function<GtkOverlay*()> overlay)
    : main_thread_(main_thread), overlay_(std::move(overlay)) {}

GtkWebPanes::~GtkWebPanes() {
  for (auto& [label, pane] : panes_) {
    g_signal_handlers_disconnect_by_data(pane.view, this);
  }
  if (watched_ != nullptr) {
    g_signal_handlers_disconnect_by_data(watched_, this);
    // The weak pointer is removed as well; otherwise GLib would write null into this destroyed
    // object when the overlay goes.
    g_object_remove_weak_pointer(G_OBJECT(watched_), reinterpret_cast<gpointer*>(&watched_));
  }
  if (context_ != nullptr) g_object_unref(context_);
}

void GtkWebPanes::watch(GtkOverlay* overlay) {
  // An overlay already watched is not connected again, so repeated adds do not stack
  // get-child-position handlers.
  if (watched_ == overlay) return;
  watched_ = overlay;
  g_object_add_weak_pointer(G_OBJECT(watched_), reinterpret_cast<gpointer*>(&watched_));
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), this);
}

GtkWebPanes::Pane* GtkWebPanes::find(const std::string& label) {
  auto it = panes_.find(label);
  return it == panes_.end() ? nullptr : &it->second;
}

Result<void> GtkWebPanes::add_on_main(const std::string& label, const std::string& url, app::WebPaneRect rect) {
  GtkOverlay* overlay = overlay_();
  if (overlay == nullptr) return unexpected(std::string("the window is gone"));
  if (panes_.contains(label)) return unexpected("a web pane labelled " + label + " already exists");
  watch(overlay);
  // All panes share one ephemeral context, created by the first add and released in the
  // destructor, so they share cookies and storage that are never written to disk.
  if (context_ == nullptr) context_ = webkit_web_context_new_ephemeral();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), this);
  gtk_widget_set_name(GTK_WIDGET(view), label.c_str());
  // The rectangle is stored before the view joins the overlay, so the overlay's first placement
  // query already finds it.
  panes_[label] = Pane{view, pixels(rect)};
  // A new pane stays hidden until it is first shown where the interface wants it.
  gtk_widget_set_no_show_all(GTK_WIDGET(view), TRUE);
  gtk_overlay_add_overlay(overlay, GTK_WIDGET(view));
  webkit_web_view_load_uri(view, url.c_str());
  return {};
}

Result<void> GtkWebPanes::add(const std::string& label, const std::string& url, app::WebPaneRect rect) {
  return run_on_main_thread<void>(main_thread_, [this, label, url, rect] { return add_on_main(label, url, rect); });
}

Result<bool> GtkWebPanes::show_at(const std::string& label, app::WebPaneRect rect) {
  return run_on_main_thread<bool>(main_thread_, [this, label, rect]() -> Result<bool> {
    Pane* pane = find(label);
    // An unknown label answers false rather than an error; of these calls, only add reports
    // failures as errors.
    if (pane == nullptr) return false;
    pane->at = pixels(rect);
    gtk_widget_show(GTK_WIDGET(pane->view));
    gtk_widget_queue_resize(GTK_WIDGET(pane->view));
    return true;
  });
}

Result<bool> GtkWebPanes::hide(const std::string& label) {
  return run_on_main_thread<bool>(main_thread_, [this, label]() -> Result<bool> {
    Pane* pane = find(label);
    if (pane == nullptr) return false;
    gtk_widget_hide(GTK_WIDGET(pane->view));
    return true;
  });
}

Result<bool> GtkWebPanes::close(const std::string& label) {
  return run_on_main_thread<bool>(main_thread_, [this, label]() -> Result<bool> {
    Pane* pane = find(label);
    if (pane == nullptr) return false;
    // Destroying the view removes it from the overlay and, through its destroy signal, from the list.
    gtk_widget_destroy(GTK_WIDGET(pane->view));
    return true;
  });
}

Result<std::optional<std::string>> GtkWebPanes::current_url(const std::string& label) {
  return run_on_main_thread<std::optional<std::string>>(
      main_thread_, [this, label]() -> Result<std::optional<std::string>> {
        Pane* pane = find(label);
        if (pane == nullptr) return std::optional<std::string>();
        const char* uri = webkit_web_view_get_uri(pane->view);
        // A pane that has no URI yet gives an empty string, which is distinct from the empty
        // optional returned for an unknown label.
        return std::optional<std::string>(uri != nullptr ? uri : "");
      });
}

gboolean GtkWebPanes::on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* at, gpointer data) {
  auto* self = static_cast<GtkWebPanes*>(data);
  for (const auto& [label, pane] : self->panes_) {
    if (GTK_WIDGET(pane.view) != child) continue;
    *at = pane.at;
    // TRUE tells the overlay the position is set; FALSE for any other child leaves it to the
    // overlay's default placement.
    return TRUE;
  }
  return FALSE;
}

gboolean GtkWebPanes::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer) {
  // Only navigations are filtered here; other decisions, such as responses, get WebKit's default
  // handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (web_address(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A link meant for a new window opens in the pane itself.
GtkWidget* GtkWebPanes::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (web_address(uri)) webkit_web_view_load_uri(view, uri);
  return nullptr;
}

void GtkWebPanes::on_view_destroyed(GtkWidget* view, gpointer data) {
  auto* self = static_cast<GtkWebPanes*>(data);
  // Erasing here keeps panes_ free of views destroyed by close or by their parent going away.
  std::erase_if(self->panes_, [view](const auto& entry) { return GTK_WIDGET(entry.second.view) == view; });
}

}  // namespace ombrel::desktop
