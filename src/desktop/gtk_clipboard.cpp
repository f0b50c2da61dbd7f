/*
 * Implements clipboard access by running every GTK call on the main thread. The writes go through
 * run_on_main_thread and return its Result. read_text posts a task and answers later through the
 * callback. Each operation first looks up the CLIPBOARD selection of the default display and fails
 * with a message when there is none.
 */
#include "desktop/gtk_clipboard.hpp"

#include <memory>

#include <gtk/gtk.h>

#include "desktop/on_main_thread.hpp"

namespace ombrel::desktop {
namespace {

GtkClipboard* system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  // gdk_display_get_default returns null when no display has been opened.
  if (display == nullptr) return nullptr;
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

}  // namespace

Result<void> GtkClipboardService::write_text(const std::string& text) {
  // The text is captured by copy, so the caller's string need not outlive the main-thread task.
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

void GtkClipboardService::read_text(TextDone done) {
  main_thread_.post([done = std::move(done)]() mutable {
    GtkClipboard* clipboard = system_clipboard();
    if (clipboard == nullptr) {
      done(unexpected(std::string("no display to hold the clipboard")));
      return;
    }
    // The answer comes from the main loop once the selection's owner has sent it (GTK gives
    // up on an owner that never answers); nothing waits for it meanwhile.
    gtk_clipboard_request_text(
        clipboard,
        +[](GtkClipboard*, const gchar* text, gpointer data) {
          // Taking ownership here frees the callback after its single call, whichever branch runs.
          std::unique_ptr<TextDone> owned(static_cast<TextDone*>(data));
          if (text == nullptr) {
            (*owned)(unexpected(std::string("the clipboard holds no text")));
          } else {
            (*owned)(std::string(text));
          }
        },
        new TextDone(std::move(done)));
  });
}

Result<void> GtkClipboardService::write_image(std::uint32_t width, std::uint32_t height,
                                              std::vector<std::uint8_t> rgba) {
  // These checks keep width * 4 and height within int for the pixbuf, and require exactly 4 bytes
  // per pixel; a 2 × 3 image needs 24 bytes.
  if (width > static_cast<std::uint32_t>(G_MAXINT / 4) ||
      height > static_cast<std::uint32_t>(G_MAXINT) ||
      rgba.size() != std::size_t{width} * height * 4) {
    return unexpected(std::string("image pixels do not match its size"));
  }
  // The buffer is shared so it stays alive for both the posted task and the GBytes that wraps it,
  // with no copy of the pixels.
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::move(rgba));
  return run_on_main_thread<void>(main_thread_, [pixels, width, height]() -> Result<void> {
    GtkClipboard* clipboard = system_clipboard();
    if (clipboard == nullptr) return unexpected(std::string("no display to hold the clipboard"));
    // The pixbuf reads the pixels in place; GBytes keeps them alive for as long as it does.
    auto* holder = new std::shared_ptr<std::vector<std::uint8_t>>(pixels);
    GBytes* bytes = g_bytes_new_with_free_func(
        pixels->data(), pixels->size(),
        +[](gpointer data) {
          delete static_cast<std::shared_ptr<std::vector<std::uint8_t>>*>(data);
        },
        holder);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                  static_cast<int>(height), static_cast<int>(width) * 4);
    // The pixbuf holds its own reference to the bytes, so the local reference can go.
    g_bytes_unref(bytes);
    gtk_clipboard_set_image(clipboard, pixbuf);
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    g_object_unref(pixbuf);
    return {};
  });
}

}  // namespace ombrel::desktop
