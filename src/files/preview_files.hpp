#pragma once

// The local files a preview tab shows: bounded reads of their bytes for the text, table and
// document views, and admission into the asset scope for the views the web view loads itself
// (images, media, PDF).

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/binary_body.hpp"

namespace ombrel::files {

// No preview reads more than this, whatever the caller asks for.
inline constexpr std::uint64_t kPreviewReadCeiling = 16ULL * 1024 * 1024;

// The whole file, sent as raw bytes, when it holds at most the smaller of `max_bytes` and the
// ceiling; read on the blocking pool.
asio::awaitable<Result<BinaryBody>> preview_local_read_bytes(std::string path,
                                                             std::uint64_t max_bytes);

// Lets the asset scheme serve exactly this regular file, as a picked file is.
Result<void> preview_local_admit(std::string path);

// The read itself, for callers already off the runtime.
Result<BinaryBody> read_preview_bytes(const std::string& path, std::uint64_t max_bytes);

}  // namespace ombrel::files
