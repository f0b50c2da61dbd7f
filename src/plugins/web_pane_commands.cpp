/*
 * Runs the web-pane commands. Each one first checks the caller and any bounds, then looks up the
 * current shell, then runs the shell call off the runtime workers. Errors the shell reports as
 * text are turned back into an AppError by parse_app_error. Bounds come from JSON in array or
 * object form.
 */
#include "plugins/web_pane_commands.hpp"

#include <cmath>
#include <memory>
#include <utility>

#include <asio/this_coro.hpp>

#include "app/system_utils/open_and_reveal.hpp"
#include "app/web_pane_shell.hpp"
#include "base/runtime.hpp"
#include "base/web_url.hpp"

namespace ombrel::plugins {
namespace {

AppError fallback(std::string detail) { return AppError{ErrorCode::kErrorFallback, std::move(detail)}; }

// JSON integers pass as well and become doubles.
Result<double> number_of(const Json& value, std::string_view name) {
  if (!value.is_number()) return unexpected("bounds: \"" + std::string(name) + "\" must be a number");
  return value.get<double>();
}

app::WebPaneRect rect_of(const WebPaneBounds& b) { return {b.x, b.y, b.width, b.height}; }

// The shell waits for the window system's thread; that wait happens on the blocking pool,
// never on a runtime worker.
template <class Fn>
asio::awaitable<std::invoke_result_t<Fn>> off_the_workers(Fn fn) {
  // When the executor belongs to no Runtime, fn runs inline on the current thread.
  Runtime* runtime = Runtime::of(co_await asio::this_coro::executor);
  if (runtime == nullptr) co_return fn();
  auto result = co_await runtime->run_blocking(fn);
  co_return result;
}

// The shell is looked up anew on every command, so a window closed since the last call gives "web
// panes need a window".
Expected<std::shared_ptr<app::WebPaneShell>, AppError> shell() {
  auto current = app::current_web_pane_shell();
  if (!current) return unexpected(fallback("web panes need a window"));
  return current;
}

Expected<void, AppError> from_shell(const Result<void>& result) {
  if (!result) return unexpected(parse_app_error(result.error()));
  return {};
}

}  // namespace

// For example, [10, 20, 300, 200] gives x=10, y=20, width=300, height=200. In object form, extra
// members are ignored. {"x":1,"y":2,"width":3} fails with "\"height\" is missing". Names are
// checked in the order x, y, width, height, and the first failure is returned.
Result<WebPaneBounds> WebPaneBounds::from_json(const Json& value) {
  static constexpr std::string_view kNames[] = {"x", "y", "width", "height"};
  double values[4] = {};
  if (value.is_array()) {
    // An array of the wrong length fails before any element is looked at.
    if (value.size() != 4) return unexpected(std::string("bounds: expected an array of 4 numbers"));
    for (std::size_t i = 0; i < 4; ++i) {
      auto number = number_of(value[i], kNames[i]);
      if (!number) return unexpected(std::move(number).error());
      values[i] = *number;
    }
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < 4; ++i) {
      const auto member = value.find(std::string(kNames[i]));
      if (member == value.end()) return unexpected("bounds: \"" + std::string(kNames[i]) + "\" is missing");
      auto number = number_of(*member, kNames[i]);
      if (!number) return unexpected(std::move(number).error());
      values[i] = *number;
    }
  } else {
    return unexpected(std::string("bounds: expected an object or an array"));
  }
  return WebPaneBounds{values[0], values[1], values[2], values[3]};
}

// For example, id "docs" gives "web-pane-docs"; the same id reaches the same pane in create, sync,
// close and open_external.
std::string web_pane_label(std::string_view id) { return "web-pane-" + std::string(id); }

Expected<void, AppError> check_web_pane_access(std::string_view label, const WebPaneBounds* bounds) {
  // The caller is checked before the bounds, so any caller but "main" gets this error even with
  // invalid bounds.
  if (label != "main") return unexpected(fallback("workspace access required"));
  if (bounds == nullptr) return {};
  const bool finite = std::isfinite(bounds->x) && std::isfinite(bounds->y) && std::isfinite(bounds->width) &&
                      std::isfinite(bounds->height);
  // A zero width or height passes; NaN, infinity or a width of -1 is rejected.
  if (!finite || bounds->width < 0 || bounds->height < 0) return unexpected(fallback("invalid web pane bounds"));
  return {};
}

asio::awaitable<Expected<void, AppError>> web_pane_create(const CallingWebview& caller, std::string id,
                                                          std::string url, WebPaneBounds bounds) {
  if (auto access = check_web_pane_access(caller.label, &bounds); !access) co_return unexpected(access.error());
  auto parsed = parse_web_url(url);
  if (!parsed) co_return unexpected(fallback(parsed.error()));
  // For example, a "file:" address parses but is rejected here.
  if (parsed->scheme != "http" && parsed->scheme != "https") co_return unexpected(fallback("unsupported URL"));
  auto target = shell();
  if (!target) co_return unexpected(target.error());
  // Everything is captured by value, so the lambda stays usable on the blocking pool while this
  // coroutine is suspended.
  auto add = [shell = *target, label = web_pane_label(id), href = parsed->href, rect = rect_of(bounds)] {
    return shell->add(label, href, rect);
  };
  Result<void> added = co_await off_the_workers(add);
  co_return from_shell(added);
}

asio::awaitable<Expected<void, AppError>> web_pane_sync(const CallingWebview& caller, std::string id,
                                                        WebPaneBounds bounds, bool visible) {
  if (auto access = check_web_pane_access(caller.label, &bounds); !access) co_return unexpected(access.error());
  auto target = shell();
  if (!target) co_return unexpected(target.error());
  auto sync = [shell = *target, label = web_pane_label(id), rect = rect_of(bounds), visible] {
    // The bounds are validated even when the pane is being hidden, although hide does not use
    // them.
    return visible ? shell->show_at(label, rect) : shell->hide(label);
  };
  Result<bool> synced = co_await off_the_workers(sync);
  // Only the error matters; the bool the shell returns is dropped, as it is in web_pane_close.
  if (!synced) co_return unexpected(parse_app_error(synced.error()));
  co_return Expected<void, AppError>{};
}

asio::awaitable<Expected<void, AppError>> web_pane_close(const CallingWebview& caller, std::string id) {
  if (auto access = check_web_pane_access(caller.label, nullptr); !access) co_return unexpected(access.error());
  auto target = shell();
  if (!target) co_return unexpected(target.error());
  auto close = [shell = *target, label = web_pane_label(id)] { return shell->close(label); };
  Result<bool> closed = co_await off_the_workers(close);
  if (!closed) co_return unexpected(parse_app_error(closed.error()));
  co_return Expected<void, AppError>{};
}

asio::awaitable<Expected<void, AppError>> web_pane_open_external(const CallingWebview& caller,
                                                                 std::string id) {
  if (auto access = check_web_pane_access(caller.label, nullptr); !access) co_return unexpected(access.error());
  auto target = shell();
  if (!target) co_return unexpected(target.error());
  // The address the pane shows now, after any navigation inside it, goes to the browser.
  auto open = [shell = *target, label = web_pane_label(id)]() -> Expected<void, AppError> {
    auto current = shell->current_url(label);
    if (!current) return unexpected(parse_app_error(current.error()));
    // The shell answered but has no address for this label, so the pane is reported as closed.
    if (!*current) return unexpected(fallback("web pane closed"));
    auto parsed = parse_web_url(**current);
    if (!parsed) return unexpected(fallback(parsed.error()));
    auto opened = app::open_web_url(parsed->href);
    if (!opened) return unexpected(parse_app_error(opened.error()));
    return {};
  };
  Expected<void, AppError> opened = co_await off_the_workers(open);
  co_return opened;
}

}  // namespace ombrel::plugins
