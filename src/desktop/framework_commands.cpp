/*
 * Routes an admitted framework command to a handler by the service between the colon and the bar.
 * app answers constants, window and webview act on or query the window set through set_window,
 * event feeds the listener counts and delivery, and notification sends through the GApplication.
 * The window and webview services first require that window to be set and alive. A sub-handler
 * answers the error "unknown" for a command it lacks, and run turns that into "not implemented:
 * <name>"; any other error passes through unchanged.
 */
#include "desktop/framework_commands.hpp"

#include "base/app_paths.hpp"
#include "desktop/app_context.hpp"
#include "desktop/app_menu.hpp"
#include "desktop/window_queries.hpp"

namespace ombrel::desktop {
namespace {

// Returns empty for a non-object, a missing key or a non-string value, so callers treat all three
// alike.
std::string text_member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A target is a label, or {kind, label} where kind "Any" matches every listener and
// "AnyLabel", "Window", "Webview" and "WebviewWindow" match by label.
bool targets_main_view(const Json& target) {
  if (target.is_string()) return target.get<std::string>() == kMainLabel;
  const std::string kind = text_member(target, "kind");
  if (kind == "Any") return true;
  // Any kind other than "Any", or no kind at all, falls back to comparing the label.
  return text_member(target, "label") == kMainLabel;
}

}  // namespace

Expected<Json, std::string> FrameworkCommands::run(std::string_view name, const Json& args) {
  // When there is no colon, find returns npos, and npos + 1 wraps to 0, so the whole name is read
  // as the rest. For example, "plugin:window|hide" gives service "window" and command "hide";
  // without a bar the command is empty.
  const std::string_view rest = name.substr(name.find(':') + 1);
  const std::size_t bar = rest.find('|');
  const std::string_view service = rest.substr(0, bar);
  const std::string_view command =
      bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);

  if (service == "app") {
    if (command == "version") return Json(std::string(kAppVersion));
    if (command == "name") return Json(std::string(kProductName));
    if (command == "identifier") return Json(std::string(kBundleIdentifier));
  } else if (service == "window") {
    auto result = run_window(command, args);
    // Only the "unknown" error falls through to the final answer; a real failure such as "window
    // not found" is returned as is.
    if (result || result.error() != "unknown") return result;
  } else if (service == "webview") {
    if (command == "get_all_webviews" || command == "webview_size" ||
        command == "webview_position") {
      if (!window_ || !window_->alive()) return unexpected(std::string("window not found"));
      return query_webview(window_->window(), window_->view(), command);
    }
  } else if (service == "event") {
    auto result = run_event(command, args);
    if (result || result.error() != "unknown") return result;
  } else if (service == "notification") {
    auto result = run_notification(command, args);
    if (result || result.error() != "unknown") return result;
  }
  return unexpected("not implemented: " + std::string(name));
}

Expected<Json, std::string> FrameworkCommands::run_window(std::string_view command,
                                                          const Json& args) {
  if (!window_ || !window_->alive()) return unexpected(std::string("window not found"));
  if (command == "hide") {
    window_->hide();
  } else if (command == "minimize") {
    window_->minimize();
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    window_->toggle_maximize();
  } else if (command == "start_dragging") {
    if (!window_->start_dragging()) return unexpected(std::string("no mouse button is pressed"));
  } else if (command == "close") {
    window_->request_close();
  } else if (command == "set_effects") {
    // Blur and vibrancy belong to the compositor here; the page paints its own background,
    // so an effect request is taken and changes nothing.
  } else {
    // Any other command goes to query_window with its arguments, and its answer is returned
    // unchanged.
    return query_window(window_->window(), command, args);
  }
  return Json(nullptr);
}

Expected<Json, std::string> FrameworkCommands::run_event(std::string_view command,
                                                         const Json& args) {
  const std::string event = text_member(args, "event");
  if (command == "listen") {
    if (!is_valid_event_name(event)) return unexpected("invalid event name: " + event);
    events_.add_listener(event);
    // Ids count up from 1 and are not tied to the name. unlisten goes by event name, so two
    // listens of one name need two unlistens before that event stops being sent.
    return Json(next_listener_id_++);
  }
  if (command == "unlisten") {
    events_.remove_listener(event);
    return Json(nullptr);
  }
  if (command == "emit" || command == "emit_to") {
    if (!is_valid_event_name(event)) return unexpected("invalid event name: " + event);
    // The one web view is the only target there is; an event for another label reaches nobody.
    if (command == "emit_to" &&
        !targets_main_view(args.is_object() && args.contains("target") ? args["target"] : Json()))
      return Json(nullptr);
    const Json payload =
        args.is_object() && args.contains("payload") ? args["payload"] : Json(nullptr);
    // A menu activation runs the named action first, and the event is delivered only if a matching
    // entry exists; otherwise the caller gets the error and no event is sent.
    if (event == kMenuActivateEvent) {
      const std::string action = payload.is_string() ? payload.get<std::string>() : std::string();
      if (!activate_app_menu_action(app_, action)) return unexpected("no menu entry: " + action);
    }
    events_.deliver(event, payload);
    return Json(nullptr);
  }
  return unexpected(std::string("unknown"));
}

Expected<Json, std::string> FrameworkCommands::run_notification(std::string_view command,
                                                                const Json& args) {
  // The system's notification service needs no permission prompt here.
  if (command == "is_permission_granted") return Json(true);
  if (command == "request_permission" || command == "permission_state") return Json("granted");
  if (command != "notify" && command != "show") return unexpected(std::string("unknown"));
  // The options may be nested under "options" or be the arguments themselves.
  const Json& options = args.is_object() && args.contains("options") ? args["options"] : args;
  const std::string title = text_member(options, "title");
  if (title.empty()) return unexpected(std::string("a notification needs a title"));
  GNotification* notification = g_notification_new(title.c_str());
  const std::string body = text_member(options, "body");
  if (!body.empty()) g_notification_set_body(notification, body.c_str());
  g_application_send_notification(app_, nullptr, notification);
  g_object_unref(notification);
  return Json(nullptr);
}

}  // namespace ombrel::desktop
