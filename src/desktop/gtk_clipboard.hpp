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
  // Offered to other programs in every image format GdkPixbuf writes (image/png among them).
  Result<void> write_image(std::uint32_t width, std::uint32_t height,
                           std::vector<std::uint8_t> rgba) override;

 private:
  MainThread& main_thread_;
};

}  // namespace ombrel::desktop
