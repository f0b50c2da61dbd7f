#pragma once

// A local file's bytes for the page's previews, sent raw. The size is taken from the open
// file and the read stops one byte past the limit, so a file that grows while it is read
// is refused rather than read without bound.

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/binary_body.hpp"

namespace ombrel::files {

// Previews never read more than this, whatever the caller asks.
inline constexpr std::uint64_t kPreviewReadCap = 16 * 1024 * 1024;

Result<BinaryBody> read_preview_bytes(const std::string& path, std::uint64_t max_bytes);

// The same on the blocking pool.
asio::awaitable<Result<BinaryBody>> preview_local_read_bytes(AppHandle& app, std::string path,
                                                             std::uint64_t max_bytes);

}  // namespace ombrel::files
