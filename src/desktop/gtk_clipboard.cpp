#include "desktop/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include "desktop/on_main_thread.hpp"

namespace ombrel::desktop {
namespace {

GtkClipboard* system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

}  // namespace

Result<void> GtkClipboardService::write_text(const std::string& text) {
  return run_on_main_thread<void>(main_thread_, [text]() -> Result<void> {
    GtkClipboard* clipboard = system_clipboard();
    if (clipboard == nullptr) return unexpected(std::string("no display to hold the clipboard"));
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      return unexpected(std::string("clipboard text is not valid UTF-8"));
    }
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // Lets a clipboard manager keep the text after the process has ended.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
  });
}

Result<std::string> GtkClipboardService::read_text() {
  return run_on_main_thread<std::string>(main_thread_, []() -> Result<std::string> {
    GtkClipboard* clipboard = system_clipboard();
    if (clipboard == nullptr) return unexpected(std::string("no display to hold the clipboard"));
    // Waits in a nested main loop, so the process keeps serving its own selection (and
    // everything else) meanwhile; GTK gives up on an owner that never answers.
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    if (text == nullptr) return unexpected(std::string("the clipboard holds no text"));
    std::string out(text);
    g_free(text);
    return out;
  });
}

}  // namespace ombrel::desktop
