#pragma once

// PNG images the interface renders from a terminal view. The bounds are checked on the raw
// bytes before any decoding, so an oversized image is refused before pixels are allocated.

#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"

namespace ombrel::terminal {

inline constexpr std::size_t kMinPngBytes = 24;
inline constexpr std::size_t kMaxPngBytes = 32u << 20;
inline constexpr std::uint64_t kMaxImagePixels = 4096ull * 4096ull;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, rows top to bottom
};

// "Invalid image", "Image dimensions exceed the limit", or the decoder's text.
Result<RgbaImage> check_terminal_png(const std::vector<std::uint8_t>& png);

asio::awaitable<Result<void>> copy_terminal_image(AppHandle& app, std::vector<std::uint8_t> png);
// Writes the bytes as received (no re-encoding); the system's text on failure.
asio::awaitable<Result<void>> save_terminal_image(std::string path, std::vector<std::uint8_t> png);

}  // namespace ombrel::terminal
