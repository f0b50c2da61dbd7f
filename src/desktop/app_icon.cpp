/*
 * Sets the default window icon, preferring the installed theme icon and otherwise rasterizing the
 * stored SVG at several sizes, and writes the SVG to a directory for panels that load icons by
 * name.
 */
#include "desktop/app_icon.hpp"

#include <cstdio>
#include <string>

#include "base/app_paths.hpp"
#include "base/atomic_file.hpp"

namespace ombrel::desktop {
namespace {

// A pixbuf of the SVG at size by size pixels, with a reference the caller owns, or nullptr when no
// SVG loader exists or the drawing fails to load.
GdkPixbuf* render(int size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (loader == nullptr) return nullptr;  // no SVG loader installed
  gdk_pixbuf_loader_set_size(loader, size, size);
  const std::string_view svg = app_icon_svg();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it hands back, so a reference is taken before the loader is
    // released.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

void set_default_window_icon() {
  const std::string name(kBundleIdentifier);
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str())) {
    gtk_window_set_default_icon_name(name.c_str());
    return;
  }
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    if (GdkPixbuf* pixbuf = render(size)) icons = g_list_append(icons, pixbuf);
  }
  if (icons == nullptr) {
    std::fputs("ombrel: the window icon could not be drawn (no SVG image loader)\n", stderr);
    return;
  }
  gtk_window_set_default_icon_list(icons);
  // GTK keeps its own references, so the ones taken by render are dropped here.
  g_list_free_full(icons, g_object_unref);
}

Result<void> write_app_icon(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  // A picture, no secret: the panel that draws it may run under any account.
  constexpr mode_t kIconMode = 0644;
  auto written = write_file_atomically(dir / (std::string(kBundleIdentifier) + ".svg"),
                                       app_icon_svg(), kIconMode);
  if (!written) return unexpected(written.error().reason);
  return {};
}

}  // namespace ombrel::desktop
