#pragma once

// The core's own list of trusted host keys: "known_hosts" in the application data
// directory, in OpenSSH's line format. The user's own OpenSSH files are never read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::connections {

struct KnownHostStatus {
  enum class Kind { kTrusted, kChanged, kUnknown };
  Kind kind = Kind::kUnknown;
  std::string previous_fingerprint;  // kChanged: the first key recorded for the host
};

struct KnownHostEntry {
  std::string id;
  std::string host;
  std::uint16_t port = 22;
  std::string key_type;
  std::string fingerprint;
  std::size_t line_index = 0;  // not serialised: where removal finds it
  std::size_t pattern_index = 0;
};

Json known_host_entry_json(const KnownHostEntry& entry);

// Held by learning and by the three commands for their whole read-modify-write.
std::mutex& known_hosts_file_lock();

Expected<std::filesystem::path, AppError> known_hosts_path(const AppHandle& app);

Expected<KnownHostStatus, AppError> check_known_host(const std::filesystem::path& path,
                                                     std::string_view host, std::uint16_t port,
                                                     std::string_view key_blob);

// Writes an accepted key (unhashed): appended for a new host; for a changed one it takes the
// place of the first line naming the host and the other lines naming it go.
Expected<void, AppError> learn_host_key(const std::filesystem::path& path, std::string_view host,
                                        std::uint16_t port, std::string_view key_type,
                                        std::string_view key_blob);

// Temporary file beside the target (mode 0600), synced, renamed over it, directory synced.
Expected<void, AppError> save_known_hosts(const std::filesystem::path& path, std::string_view text);

// Empty text for a missing file. The text may hold bytes that are not UTF-8: the lines
// carrying them are not listed, and are kept byte for byte by removal and clearing, so that
// one damaged line does not lock the user out of editing the rest.
Expected<std::string, AppError> read_known_hosts_text(const std::filesystem::path& path);

std::vector<KnownHostEntry> list_known_hosts(std::string_view text);
// The text without the entry's pattern (its line dropped when no pattern is left);
// ssh.known_hosts_entry_not_found when no entry has the id.
Expected<std::string, AppError> remove_known_host_entry(std::string_view text,
                                                        std::string_view entry_id);
// The text without any listable pattern; nothing when no line had one.
std::optional<std::string> clear_known_hosts(std::string_view text);

}  // namespace ombrel::connections
