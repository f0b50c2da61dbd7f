/*
 * Answers read-only window and web view queries by matching the command string and turning GTK and
 * GDK readings into Json. Logical sizes and positions are multiplied by a scale factor and
 * rounded, so answers come out in physical pixels; monitor_from_point goes the other way and
 * divides by the scale. A single helper builds the monitor record for the current, primary and
 * listed monitors, and each uses its own scale factor. A command that matches nothing gives the
 * error value "unknown", which callers can tell apart from a Json null answer.
 */
#include "desktop/window_queries.hpp"

#include <cmath>

#include "desktop/app_context.hpp"

namespace ombrel::desktop {
namespace {

// Rounds to the nearest integer after scaling. For example, an 800×600 logical size at scale 2
// gives {"width":1600,"height":1200}.
Json size_json(double width, double height, int scale) {
  return Json{{"width", std::lround(width * scale)}, {"height", std::lround(height * scale)}};
}

Json position_json(double x, double y, int scale) {
  return Json{{"x", std::lround(x * scale)}, {"y", std::lround(y * scale)}};
}

// A null monitor gives Json null, not an error. Each figure uses this monitor's own scale factor
// rather than the window's. The work area is the part GDK leaves free of panels and docks. The
// model can be null, and then "name" is null too.
Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return Json(nullptr);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size_json(area.width, area.height, scale)},
              {"position", position_json(area.x, area.y, scale)},
              {"workArea",
               {{"position", position_json(work.x, work.y, scale)},
                {"size", size_json(work.width, work.height, scale)}}},
              {"scaleFactor", scale}};
}

// An unrealized window has no GdkWindow; the empty state then makes every flag test below read
// false.
GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// Before the window is realized it has no GdkWindow to locate, so the primary monitor is reported
// instead.
GdkMonitor* window_monitor(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  return gdk ? gdk_display_get_monitor_at_window(display, gdk)
             : gdk_display_get_primary_monitor(display);
}

// Reads only the GTK setting. It is false when there are no default settings, for example when
// there is no display.
bool prefers_dark() {
  gboolean dark = FALSE;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  }
  return dark == TRUE;
}

// A non-object args, a missing key or a non-number value each give 0, so a malformed
// monitor_from_point request looks up point (0, 0).
double number_member(const Json& args, const char* key) {
  if (!args.is_object()) return 0;
  auto it = args.find(key);
  return it != args.end() && it->is_number() ? it->get<double>() : 0;
}

}  // namespace

Expected<Json, std::string> query_window(GtkWindow* window, std::string_view command,
                                         const Json& args) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkDisplay* display = gtk_widget_get_display(widget);
  // This widget scale is used for every window answer; monitor records use their monitor's own
  // scale.
  const int scale = gtk_widget_get_scale_factor(widget);
  if (command == "inner_size") {
    // The window's own allocation includes the margins its client-side shadow takes.
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
    // Falls back to the window itself when it has no child.
    GtkWidget* measured = content ? content : widget;
    return size_json(gtk_widget_get_allocated_width(measured),
                     gtk_widget_get_allocated_height(measured), scale);
  }
  // Once the window is realized, the frame extents replace the GTK size, so the answer includes
  // decorations drawn by the window manager.
  if (command == "outer_size") {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width;
      height = frame.height;
    }
    return size_json(width, height, scale);
  }
  if (command == "inner_position" || command == "outer_position") {
    int x = 0;
    int y = 0;
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // The inner position is the GdkWindow's screen origin plus the child's offset inside it, which
    // skips the shadow margins. For example, origin (100, 50) with the child at (12, 12) and scale
    // 2 gives {"x":224,"y":124}.
    if (gdk && command == "inner_position") {
      gdk_window_get_origin(gdk, &x, &y);
      if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(window))) {
        GtkAllocation inside{};
        gtk_widget_get_allocation(content, &inside);
        x += inside.x;
        y += inside.y;
      }
    } else if (gdk) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      x = frame.x;
      y = frame.y;
    } else {
      // An unrealized window has no frame to measure, so inner and outer positions both fall back
      // to GTK's own position here.
      gtk_window_get_position(window, &x, &y);
    }
    return position_json(x, y, scale);
  }
  if (command == "scale_factor") return Json(scale);
  if (command == "title")
    return Json(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
  if (command == "theme") return Json(prefers_dark() ? "dark" : "light");
  if (command == "is_visible") return Json(gtk_widget_get_visible(widget) == TRUE);
  if (command == "is_focused") return Json(gtk_window_is_active(window) == TRUE);
  if (command == "is_maximized") return Json(gtk_window_is_maximized(window) == TRUE);
  if (command == "is_minimized")
    return Json((window_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (command == "is_fullscreen")
    return Json((window_state(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (command == "is_always_on_top")
    return Json((window_state(window) & GDK_WINDOW_STATE_ABOVE) != 0);
  if (command == "is_decorated") return Json(gtk_window_get_decorated(window) == TRUE);
  if (command == "is_resizable") return Json(gtk_window_get_resizable(window) == TRUE);
  if (command == "is_closable") return Json(gtk_window_get_deletable(window) == TRUE);
  // GTK has no switch for these two: a resizable window can be maximized, any can be minimized.
  if (command == "is_maximizable") return Json(gtk_window_get_resizable(window) == TRUE);
  if (command == "is_minimizable") return Json(true);
  if (command == "is_enabled") return Json(gtk_widget_get_sensitive(widget) == TRUE);
  // Only one window exists, and it is answered under kMainLabel.
  if (command == "get_all_windows") return Json::array({std::string(kMainLabel)});
  if (command == "current_monitor") return monitor_json(window_monitor(window));
  if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (command == "available_monitors") {
    Json list = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return list;
  }
  if (command == "monitor_from_point") {
    // The point is in physical pixels; GDK places monitors in logical ones.
    const int x = static_cast<int>(number_member(args, "x") / scale);
    const int y = static_cast<int>(number_member(args, "y") / scale);
    return monitor_json(gdk_display_get_monitor_at_point(display, x, y));
  }
  if (command == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0;
    int y = 0;
    // Without a seat or pointer, the position stays (0, 0). When there is one, the position is
    // screen-relative, because the screen out-argument is null.
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json(x, y, scale);
  }
  // Names of other platforms' windowing (Android activities, visionOS scenes): none here.
  if (command == "activity_name" || command == "scene_identifier") return Json(nullptr);
  return unexpected(std::string("unknown"));
}

Expected<Json, std::string> query_webview(GtkWindow* window, WebKitWebView* view,
                                          std::string_view command) {
  GtkWidget* widget = GTK_WIDGET(view);
  const int scale = gtk_widget_get_scale_factor(widget);
  // The single web view is listed with both its window label and its own label set to kMainLabel.
  if (command == "get_all_webviews") {
    return Json::array(
        {Json{{"windowLabel", std::string(kMainLabel)}, {"label", std::string(kMainLabel)}}});
  }
  if (command == "webview_size") {
    return size_json(gtk_widget_get_allocated_width(widget),
                     gtk_widget_get_allocated_height(widget), scale);
  }
  if (command == "webview_position") {
    int x = 0;
    int y = 0;
    // Gives the offset of the view's top-left corner from the window widget's top-left corner,
    // scaled to physical pixels like the other positions.
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(window), 0, 0, &x, &y);
    return position_json(x, y, scale);
  }
  return unexpected(std::string("unknown"));
}

}  // namespace ombrel::desktop
