#pragma once

// The file dialog service on GtkFileChooserNative: the desktop portal inside a sandbox (or
// with GTK_USE_PORTAL=1), GTK's own dialog otherwise. Each request gets its own dialog, kept
// alive by its response handler until the user answers. Dialogs have no parent window, so
// several may be open at once and none blocks the main window.

#include "app/file_dialogs.hpp"

namespace ombrel::desktop {

class GtkFileDialogs final : public app::FileDialogs {
 public:
  void show(app::FileDialogRequest request, Done done) override;
};

}  // namespace ombrel::desktop
