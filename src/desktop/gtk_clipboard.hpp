#pragma once

// The clipboard service on GTK's CLIPBOARD selection. The process owns the selection after
// a write and serves it to other programs from the main loop for as long as it runs.

#include "app/clipboard.hpp"
#include "base/main_thread.hpp"

namespace ombrel::desktop {

class GtkClipboardService final : public app::Clipboard {
 public:
  explicit GtkClipboardService(MainThread& main_thread) : main_thread_(main_thread) {}

  Result<void> write_text(const std::string& text) override;
  void read_text(TextDone done) override;

 private:
  MainThread& main_thread_;
};

}  // namespace ombrel::desktop
