/*
 * Checks a PNG's raw bytes against the size bounds and the signature, reads its width and height
 * from fixed offsets in the header, and only then decodes it to RGBA through libpng. Copying and
 * saving both run that check inside a lambda on the blocking pool, so the decoding and file work
 * stay off the coroutine's thread. Copying hands the decoded pixels to the clipboard. Saving
 * writes the original bytes and uses the decode only to refuse an image that does not decode.
 */
#include "terminal/terminal_image.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include "app/clipboard.hpp"
#include "app/system_utils/blocking.hpp"
#include "app/system_utils/clipboard_text.hpp"
#include "base/unique_fd.hpp"

namespace ombrel::terminal {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The caller guarantees `offset + 4 <= bytes.size()`; the 24-byte minimum covers the reads at
// offsets 16 and 20.
std::uint32_t big_endian_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
         (std::uint32_t{bytes[offset + 2]} << 8) | std::uint32_t{bytes[offset + 3]};
}

// libpng's simplified API; its message is the decoder's own text.
Result<RgbaImage> decode_rgba(const std::vector<std::uint8_t>& png) {
  png_image image{};
  // libpng's simplified API needs the version set before begin_read.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    // The message is copied out before png_image_free releases the image.
    std::string message = image.message;
    png_image_free(&image);
    return unexpected(std::move(message));
  }
  // The format is set after the header is read, so libpng converts whatever colour type the file
  // has to 4 bytes a pixel. PNG_IMAGE_SIZE then gives width × height × 4, for example 120 bytes
  // for a 10×3 image.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage decoded{.width = image.width, .height = image.height, .pixels = {}};
  decoded.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed with no padding, top to bottom, which matches RgbaImage's
  // layout.
  if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return unexpected(std::move(message));
  }
  return decoded;
}

std::string system_error_text(int error) { return std::strerror(error); }

Result<void> write_file_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // O_TRUNC replaces an existing file; the 0666 mode is further limited by the process umask.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return unexpected(system_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal before it wrote anything is simply retried.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return unexpected(system_error_text(errno));
    done += static_cast<std::size_t>(written);
  }
  // release() takes the descriptor from UniqueFd so it is not closed twice, and closing here lets
  // a close failure be reported as an error.
  if (::close(fd.release()) != 0) return unexpected(system_error_text(errno));
  return {};
}

}  // namespace

Result<RgbaImage> check_terminal_png(const std::vector<std::uint8_t>& png) {
  // The size test comes first, so std::equal only reads the 8 signature bytes once at least 24
  // bytes are known to exist.
  if (png.size() < kMinPngBytes || png.size() > kMaxPngBytes ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin())) {
    return unexpected(std::string("Invalid image"));
  }
  // The 8-byte signature, the 4-byte chunk length and the 4-byte chunk type come first, so the
  // first chunk's width starts at byte 16 and its height at byte 20.
  const std::uint64_t width = big_endian_at(png, 16);
  const std::uint64_t height = big_endian_at(png, 20);
  // The product is taken in 64 bits, so two 32-bit sides cannot overflow it. For example,
  // 4096×4096 passes exactly, and 5000×4000 = 20,000,000 is refused.
  if (width == 0 || height == 0 || width * height > kMaxImagePixels) {
    return unexpected(std::string("Image dimensions exceed the limit"));
  }
  return decode_rgba(png);
}

asio::awaitable<Result<void>> copy_terminal_image(AppHandle&, std::vector<std::uint8_t> png) {
  // The bytes move into a shared buffer, so the lambda captures a pointer rather than the image.
  auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(png));
  auto copy = [shared]() -> Result<void> {
    auto image = check_terminal_png(*shared);
    if (!image) return unexpected(std::move(image.error()));
    auto clipboard = app::current_clipboard();
    if (!clipboard) return unexpected(std::string(app::kNoClipboard));
    return clipboard->write_image(image->width, image->height, std::move(image->pixels));
  };
  Result<void> copied = co_await app::on_blocking_pool(copy);
  co_return copied;
}

asio::awaitable<Result<void>> save_terminal_image(std::string path, std::vector<std::uint8_t> png) {
  auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(png));
  auto save = [shared, path = std::move(path)]() -> Result<void> {
    auto image = check_terminal_png(*shared);
    if (!image) return unexpected(std::move(image.error()));
    // The original bytes are written, not the decoded pixels.
    return write_file_bytes(path, *shared);
  };
  Result<void> saved = co_await app::on_blocking_pool(save);
  co_return saved;
}

}  // namespace ombrel::terminal
