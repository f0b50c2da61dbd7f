#pragma once

// The clipboard service: plain text in and out of the system clipboard, images into it. The desktop
// layer registers the window system's clipboard at start-up; a process without one (the headless
// driver) has none, and both operations then fail with a message saying so.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/app_error.hpp"

namespace ombrel::app {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's contents with `text`.
  virtual Result<void> write_text(const std::string& text) = 0;
  using TextDone = std::function<void(Result<std::string>)>;
  // Asks for the clipboard's current text and calls `done` once with it; a clipboard that
  // holds no text is a failure. The answer may come later (another program owns the
  // selection), and the caller's thread is not held meanwhile.
  virtual void read_text(TextDone done) = 0;
  // Replaces the clipboard's contents with an image: 8-bit RGBA pixels, rows top to bottom.
  // A clipboard that cannot hold images says so.
  virtual Result<void> write_image(std::uint32_t width, std::uint32_t height,
                                   std::vector<std::uint8_t> rgba) {
    static_cast<void>(width), static_cast<void>(height), static_cast<void>(rgba);
    return unexpected(std::string("this clipboard cannot hold images"));
  }
};

// The process-wide clipboard, or null while none is registered.
std::shared_ptr<Clipboard> current_clipboard();
// Replaces the registered clipboard; null removes it.
void register_clipboard(std::shared_ptr<Clipboard> clipboard);

}  // namespace ombrel::app
