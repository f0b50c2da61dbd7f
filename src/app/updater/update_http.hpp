#pragma once

// The updater's HTTPS requests (libcurl, certificate and host-name checks always on). The
// Part's service has no time limit at all, so a stalled server would hold an update task
// for ever: the connection, the manifest and every pause of the download are bounded.
// Blocking; run on the blocking pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/app_error.hpp"

namespace ombrel::app {

struct UpdateHttpLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(30);
  std::chrono::milliseconds manifest = std::chrono::seconds(60);
  // The download fails when no byte arrives for this long.
  std::chrono::milliseconds stall = std::chrono::seconds(60);
};

struct UpdateHttpClient {
  std::string ca_file;  // when set, the authorities trusted instead of the system's
  UpdateHttpLimits limits;
};

struct HttpReply {
  long status = 0;
  std::string body;
};

// GET with "Accept: application/json". Any status is a reply; failures are transport ones.
Result<HttpReply> fetch_update_manifest(const UpdateHttpClient& client, const std::string& url);

// Told each chunk's length as it arrives, with the announced total when the response had a
// valid Content-Length.
using ChunkCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// Far above any release of this program, yet a server that sends without end can neither
// fill the disk nor keep a task downloading for ever.
inline constexpr std::uint64_t kMaxUpdatePackageBytes = 256ull * 1024 * 1024;

// GET with "Accept: application/octet-stream", the body written to `package_fd` as it
// arrives, so that a package is never held in memory. A status outside 200 to 299 fails with
// "Download request failed with status: <code> <reason>"; a body announced or received
// beyond kMaxUpdatePackageBytes fails as soon as that shows, before anything more of it is
// written or reported.
Result<void> download_update_package(const UpdateHttpClient& client, const std::string& url,
                                     int package_fd, const ChunkCallback& on_chunk);

}  // namespace ombrel::app
