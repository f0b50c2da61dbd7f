/*
 * Declares the commands that start folder transfers. The `_in` variants take a StartEnv directly,
 * and the AppHandle variants derive one and forward to them. A download's requested concurrency is
 * clamped by pulls_at_once between 1 and kMostPullsAtOnce, with kDefaultPullsAtOnce when absent.
 * Optional conflict decisions travel with the download into its worker.
 */
#pragma once

// The commands that start a folder worker directly.

#include <cstdint>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json_read.hpp"
#include "transfers/start_commands.hpp"

namespace ombrel::transfers {

Result<std::string> upload_dir_in(StartEnv env, const std::string& session_id,
                                  const std::string& local_path, const std::string& remote_path,
                                  const Presentation& presentation);

// The comment on pulls_at_once states these values as 4 and 16, so it must change with them.
inline constexpr std::size_t kDefaultPullsAtOnce = 4;
inline constexpr std::size_t kMostPullsAtOnce = 16;

// Absent: 4; above 16: 16; 0: 1.
std::uint32_t pulls_at_once(std::optional<std::size_t> requested);

// `concurrency` is the unclamped request, and pulls_at_once turns it into the pull count.
Result<std::string> sftp_download_dir_in(StartEnv env, const std::string& session_id,
                                         const std::string& remote_dir,
                                         const std::string& local_dir,
                                         std::optional<std::size_t> concurrency,
                                         std::optional<ConflictDecisions> conflicts);

Result<std::string> upload_dir(AppHandle& app, std::string session_id, std::string local_path,
                               std::string remote_path, Presentation presentation);

// `raw_remote_dir`, when given, is the remote folder's bytes in place of the text.
Result<std::string> sftp_download_dir(AppHandle& app, std::string session_id,
                                      std::string remote_dir, std::string local_dir,
                                      std::optional<MachineSize> concurrency,
                                      std::optional<ConflictDecisions> conflicts,
                                      sftp::RawPathArgument raw_remote_dir);

}  // namespace ombrel::transfers
