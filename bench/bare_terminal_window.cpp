// The start-up benchmark's baseline: the smallest WebKitGTK window that shows a live shell.
// A page with a bare xterm.js terminal (the interface's own copy of the emulator, served
// from a private scheme as our window serves its assets), attached to a PTY running the
// given shell. The window takes the settings our main window sets (size, RGBA visual and a
// clear background, no developer extras, a persistent website data folder).
//
//   bench_bare_terminal_window --xterm-dir=DIR --shell=PATH --data-dir=DIR [--webgl] [--automation]
//
// DIR holds the @xterm packages (xterm, addon-fit, addon-webgl). When the shell's first
// output has been drawn, one JSON line goes to standard output, and the page keeps the same
// record in `window.__barePrompt`:
//   {"promptAt": <epoch ms>, "navigationStart": <epoch ms>}
// The window then stays until SIGTERM or SIGINT, which also ends the shell. With
// --automation WebKitWebDriver can drive it (as the application is driven), and it ends
// when the driver closes its view.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace {

struct Options {
  std::string xterm_dir;
  std::string shell = "/bin/bash";
  std::string data_dir;
  bool webgl = false;
  bool automation = false;
};

// Shared state handed as user data to the scheme handler, the four script message handlers, the
// PTY watch and each evaluation's completion. It lives on main's stack for the whole main loop.
// pty and child stay -1 until the page's "start" message spawns the shell.
struct Bare {
  Options options;
  WebKitWebView* view = nullptr;
  int pty = -1;
  pid_t child = -1;
  // Zero whenever no GLib source watches the PTY: before the shell starts, after end of output, or
  // while output is held back.
  guint pty_watch = 0;
  // Evaluations not yet finished: output waits while the page is this far behind.
  int in_flight = 0;
};

// When this many evaluations are pending, the PTY watch is removed, so the shell's further output
// waits in the PTY until the page catches up.
constexpr int kMaxInFlight = 16;

// The page: the emulator fitted to the window; its first drawn frame with text in the
// buffer is reported once. Output comes in as Base64 so that any byte passes unchanged.
constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="/xterm.css">
<style>html, body { margin: 0; height: 100%; background: #131416; overflow: hidden; } #t { position: absolute; inset: 8px; }</style>
</head><body><div id="t"></div>
<script type="module">
import { Terminal } from "/xterm.mjs";
import { FitAddon } from "/addon-fit.mjs";
const post = (name, value) => window.webkit.messageHandlers[name].postMessage(value);
const term = new Terminal({ fontFamily: "monospace", fontSize: 14, scrollback: 1000 });
const fit = new FitAddon();
term.loadAddon(fit);
term.open(document.getElementById("t"));
if (location.search.includes("webgl")) {
  const { WebglAddon } = await import("/addon-webgl.mjs");
  term.loadAddon(new WebglAddon());
}
fit.fit();
let reported = false;
const hasText = () => {
  const b = term.buffer.active;
  for (let i = 0; i < b.length; i++) if (b.getLine(i)?.translateToString(true).trim()) return true;
  return false;
};
term.onWriteParsed(() => {
  if (reported || !hasText()) return;
  reported = true;
  // The emulator draws in its own frame callback, registered while it parsed: this one runs after it.
  requestAnimationFrame(() => {
    window.__barePrompt = { promptAt: performance.timeOrigin + performance.now(), navigationStart: performance.timeOrigin };
    post("drawn", JSON.stringify(window.__barePrompt));
  });
});
window.__output = (b64) => {
  const text = atob(b64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  term.write(bytes);
};
term.onData((data) => post("input", data));
term.onResize(({ cols, rows }) => post("resize", JSON.stringify({ cols, rows })));
window.addEventListener("resize", () => fit.fit());
post("start", JSON.stringify({ cols: term.cols, rows: term.rows }));
</script></body></html>)";

// Reads the whole file as bytes. It returns false only when the file cannot be opened; an empty
// file gives true and an empty body.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The body moves into a heap string that the GBytes owns, and the lambda deletes it when the last
// reference goes. The stream can therefore be read after this returns. Our own references to the
// bytes, stream and response are dropped once the request is finished.
void respond(WebKitURISchemeRequest* request, std::string body, const char* mime) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
  webkit_uri_scheme_response_set_content_type(response, mime);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Serves the fixed page from memory and maps four paths to files under xterm_dir. For example,
// /xterm.css becomes DIR/xterm/css/xterm.css as text/css. Any other path, or a file that cannot be
// read, finishes the request with G_IO_ERROR_NOT_FOUND.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* bare = static_cast<const Bare*>(data);
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  const std::string& dir = bare->options.xterm_dir;
  std::string file;
  const char* mime = "text/javascript";
  if (path == "/" || path == "/index.html") {
    respond(request, std::string(kPage), "text/html");
    return;
  }
  if (path == "/xterm.mjs") file = dir + "/xterm/lib/xterm.mjs";
  if (path == "/addon-fit.mjs") file = dir + "/addon-fit/lib/addon-fit.mjs";
  if (path == "/addon-webgl.mjs") file = dir + "/addon-webgl/lib/addon-webgl.mjs";
  if (path == "/xterm.css") {
    file = dir + "/xterm/css/xterm.css";
    mime = "text/css";
  }
  std::string body;
  // An empty file name means the path matched none of the known assets.
  if (file.empty() || !read_file(file, body)) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", std::string(path).c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  respond(request, std::move(body), mime);
}

// A message that is not a JS string gives an empty string, which parse_size rejects and on_input
// skips.
std::string message_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return {};
  char* text = jsc_value_to_string(value);
  std::string out = text;
  g_free(text);
  return out;
}

// {"cols": N, "rows": M} as the page sends it; anything else leaves the size alone.
bool parse_size(const std::string& json, winsize& size) {
  // The pattern matches JSON.stringify's compact output exactly, e.g. {"cols":120,"rows":40} gives
  // 120 columns and 40 rows. Added spaces or the keys in another order fail the match. A zero in
  // either field is also refused, so the PTY is never set to an empty size.
  unsigned cols = 0;
  unsigned rows = 0;
  if (std::sscanf(json.c_str(), R"({"cols":%u,"rows":%u})", &cols, &rows) != 2 || cols == 0 ||
      rows == 0)
    return false;
  size = winsize{.ws_row = static_cast<unsigned short>(rows),
                 .ws_col = static_cast<unsigned short>(cols),
                 .ws_xpixel = 0,
                 .ws_ypixel = 0};
  return true;
}

// Declared ahead because evaluated re-adds this function as the PTY watch.
gboolean on_pty_output(gint fd, GIOCondition, gpointer data);

// Runs when each evaluation from on_pty_output completes; its result and any error are discarded.
// It balances the increment made there. For example, a pending count of 16 drops to 15 here, and
// the watch that was removed at 16 is added again if the PTY is still open.
void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value) g_object_unref(value);
  if (--bare->in_flight < kMaxInFlight && bare->pty_watch == 0 && bare->pty >= 0) {
    bare->pty_watch = g_unix_fd_add(bare->pty, G_IO_IN, on_pty_output, bare);
  }
}

// Reads up to 64 KiB from the master and passes it to the page's window.__output as Base64. The
// Base64 alphabet has no quote or backslash, so it sits inside the JS string literal without
// escaping.
gboolean on_pty_output(gint fd, GIOCondition, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  unsigned char buffer[64 * 1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  // End of file or any read error ends the watch, and pty_watch is cleared so no later removal is
  // attempted.
  if (got <= 0) {
    bare->pty_watch = 0;
    return G_SOURCE_REMOVE;  // the shell ended; the window stays for the measurement
  }
  gchar* encoded = g_base64_encode(buffer, static_cast<gsize>(got));
  const std::string script = std::string("window.__output(\"") + encoded + "\")";
  g_free(encoded);
  // Counted before the call, so the decrement in evaluated always has a matching increment.
  ++bare->in_flight;
  webkit_web_view_evaluate_javascript(bare->view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, evaluated, bare);
  // Stopping the watch here is what throttles the shell; evaluated resumes reading.
  if (bare->in_flight >= kMaxInFlight) {
    bare->pty_watch = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Spawns the shell at most once: with child set, a repeated "start" message, e.g. from a page
// reload, is ignored. forkpty gives the child the PTY as its terminal at the page's fitted size.
// The child sets TERM and runs the shell as a login shell, exiting with 127 if exec fails.
void start_shell(Bare* bare, const winsize& size) {
  if (bare->child > 0) return;
  winsize initial = size;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &initial);
  if (pid < 0) {
    std::perror("bench_bare_terminal_window: forkpty");
    return;
  }
  if (pid == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    const char* shell = bare->options.shell.c_str();
    ::execl(shell, shell, "-l", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bare->child = pid;
  bare->pty = master;
  // The master is made non-blocking so the read in on_pty_output cannot stall the GTK main loop.
  g_unix_set_fd_nonblocking(master, TRUE, nullptr);
  bare->pty_watch = g_unix_fd_add(master, G_IO_IN, on_pty_output, bare);
}

// The page's first message carries its fitted size; the shell starts only then, so its first
// prompt is laid out for the real columns.
void on_start(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  winsize size{};
  if (parse_size(message_text(result), size)) start_shell(static_cast<Bare*>(data), size);
}

// Passes each size change from the emulator to the PTY; sizes that arrive before the shell exists
// are dropped.
void on_resize(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  winsize size{};
  if (bare->pty >= 0 && parse_size(message_text(result), size))
    ::ioctl(bare->pty, TIOCSWINSZ, &size);
}

// Keystrokes from the emulator go straight to the master. A short write is not retried; a failed
// one is only reported.
void on_input(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  const std::string text = message_text(result);
  if (bare->pty >= 0 && !text.empty() && ::write(bare->pty, text.data(), text.size()) < 0) {
    std::perror("bench_bare_terminal_window: write");
  }
}

// The line is flushed at once, because stdout to a pipe is fully buffered and the reader waits for
// this record.
void on_drawn(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  std::printf("%s\n", message_text(result).c_str());
  std::fflush(stdout);
}

// Only quits the main loop; main's cleanup after gtk_main ends the shell.
gboolean on_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// Any unrecognised argument fails, and a repeated option keeps its last value. --shell may be left
// out, keeping /bin/bash.
bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--xterm-dir=")) {
      // 12, 8 and 11 are the lengths of the three option prefixes.
      options.xterm_dir = arg.substr(12);
    } else if (arg.starts_with("--shell=")) {
      options.shell = arg.substr(8);
    } else if (arg.starts_with("--data-dir=")) {
      options.data_dir = arg.substr(11);
    } else if (arg == "--webgl") {
      options.webgl = true;
    } else if (arg == "--automation") {
      options.automation = true;
    } else {
      return false;
    }
  }
  return !options.xterm_dir.empty() && !options.data_dir.empty();
}

// The driver's session drives the one view there is.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  // create-web-view hands the driver the existing view rather than a new one.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare_terminal_window");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return static_cast<Bare*>(d)->view;
                   }),
                   data);
}

// Builds a context whose website data lives in data_dir/data and data_dir/cache. It registers the
// "bare" scheme and connects one handler per message name. Each name becomes both the signal
// detail and the page's window.webkit.messageHandlers entry.
WebKitWebView* make_view(Bare& bare) {
  const std::string data = bare.options.data_dir + "/data";
  const std::string cache = bare.options.data_dir + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // &bare must stay valid as long as the context; main's Bare outlives the main loop.
  webkit_web_context_register_uri_scheme(context, "bare", on_scheme_request, &bare, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  // Module scripts and the dynamic import are fetched in CORS mode, so the scheme must allow CORS
  // for the page's imports to load.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  if (bare.options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &bare);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::pair<const char*, GCallback> handlers[] = {{"start", G_CALLBACK(on_start)},
                                                        {"resize", G_CALLBACK(on_resize)},
                                                        {"input", G_CALLBACK(on_input)},
                                                        {"drawn", G_CALLBACK(on_drawn)}};
  for (const auto& [name, callback] : handlers) {
    const std::string signal = std::string("script-message-received::") + name;
    g_signal_connect(content, signal.c_str(), callback, &bare);
    webkit_user_content_manager_register_script_message_handler(content, name);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", bare.options.automation,
                                            nullptr));
  // Under automation, the driver closing the view ends the run.
  if (bare.options.automation) g_signal_connect(view, "close", G_CALLBACK(gtk_main_quit), nullptr);
  g_object_unref(content);
  g_object_unref(context);
  // The clear background, together with the RGBA visual and app-paintable window, lets only the
  // page's own #131416 paint the surface.
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), FALSE);
  return view;
}

}  // namespace

// Returns 2 on bad arguments and 1 without a display. The view must exist before the page loads,
// and the cleanup after gtk_main ends and reaps the shell.
int main(int argc, char** argv) {
  Bare bare;
  if (!parse_options(argc, argv, bare.options)) {
    std::fprintf(stderr,
                 "usage: bench_bare_terminal_window --xterm-dir=DIR --shell=PATH --data-dir=DIR "
                 "[--webgl] [--automation]\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bench_bare_terminal_window: no display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 700);
  // The RGBA visual is used only when the screen offers one.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
    gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  bare.view = make_view(bare);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, on_signal, nullptr);
  g_unix_signal_add(SIGINT, on_signal, nullptr);
  gtk_widget_show_all(window);
  // The ?webgl query is what the page's location.search check reads to load the WebGL addon.
  webkit_web_view_load_uri(
      bare.view, bare.options.webgl ? "bare://app/index.html?webgl" : "bare://app/index.html");
  gtk_main();

  // Removes the watch before the master is closed, then hangs up and kills the shell and reaps it
  // so no zombie remains.
  if (bare.pty_watch != 0) g_source_remove(bare.pty_watch);
  if (bare.child > 0) {
    ::kill(bare.child, SIGHUP);
    ::kill(bare.child, SIGKILL);
    ::waitpid(bare.child, nullptr, 0);
  }
  if (bare.pty >= 0) ::close(bare.pty);
  return 0;
}
