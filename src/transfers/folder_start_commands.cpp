/*
 * Starts folder uploads and downloads as new transfers. Each command first checks that the session
 * is registered, then builds a TransferSpec. It gives start_new_transfer one callback that stores
 * the spec, and for uploads the presentation, on the new entry. The other callback wraps the
 * folder worker in a job. The AppHandle variants derive the environment and convert their
 * arguments before forwarding.
 */
#include "transfers/folder_start_commands.hpp"

#include <algorithm>

#include "transfers/directory_download.hpp"
#include "transfers/directory_upload.hpp"

namespace ombrel::transfers {

Result<std::string> upload_dir_in(StartEnv env, const std::string& session_id,
                                  const std::string& local_path, const std::string& remote_path,
                                  const Presentation& presentation) {
  // The upload's error text lacks the session id, while the download's text includes it.
  if (!session_registered(env.engine, session_id)) {
    return unexpected(std::string("ssh session not found"));
  }
  const TransferSpec spec = new_transfer_spec(TransferDirection::kUpload, TransferKind::kDir,
                                              session_id, local_path, remote_path);
  WorkerContext context{env.engine, env.events};
  return start_new_transfer(
      env,
      [&](TransferEntry& entry) {
        entry.spec().set(spec);
        entry.presentation.set(presentation);
      },
      [&](const std::string& id, TransferHandle entry) -> TransferJob {
        // The job captures context, spec, id and entry by copy, so running it does not depend on
        // this call's locals.
        return [=]() { return run_directory_upload(context, spec, id, entry); };
      });
}

std::uint32_t pulls_at_once(std::optional<std::size_t> requested) {
  // Worked values: an absent request gives 4, 0 gives 1, 7 stays 7, and 40 gives 16.
  const std::size_t wanted = requested.value_or(kDefaultPullsAtOnce);
  // The clamp happens in size_t before the narrowing cast, so a huge request becomes 16 rather
  // than a wrapped 32-bit value.
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(wanted, 1, kMostPullsAtOnce));
}

Result<std::string> sftp_download_dir_in(StartEnv env, const std::string& session_id,
                                         const std::string& remote_dir,
                                         const std::string& local_dir,
                                         std::optional<std::size_t> concurrency,
                                         std::optional<ConflictDecisions> conflicts) {
  if (!session_registered(env.engine, session_id)) {
    return unexpected("ssh session not found: " + session_id);
  }
  const TransferSpec spec = new_transfer_spec(TransferDirection::kDownload, TransferKind::kDir,
                                              session_id, local_dir, remote_dir);
  // The pull count is fixed once, before the transfer starts, and copied into the job.
  const std::uint32_t pulls = pulls_at_once(concurrency);
  WorkerContext context{env.engine, env.events};
  return start_new_transfer(
      env, [&](TransferEntry& entry) { entry.spec().set(spec); },
      [&](const std::string& id, TransferHandle entry) -> TransferJob {
        return [=]() {
          return download_directory(context, id, session_id, remote_dir, local_dir, pulls,
                                    conflicts, entry);
        };
      });
}

Result<std::string> upload_dir(AppHandle& app, std::string session_id, std::string local_path,
                               std::string remote_path, Presentation presentation) {
  return upload_dir_in(env_of(app), session_id, local_path, remote_path, presentation);
}

Result<std::string> sftp_download_dir(AppHandle& app, std::string session_id,
                                      std::string remote_dir, std::string local_dir,
                                      std::optional<MachineSize> concurrency,
                                      std::optional<ConflictDecisions> conflicts,
                                      sftp::RawPathArgument raw_remote_dir) {
  // The remote folder is resolved from the text or the raw bytes first. A failure there returns
  // before any session check.
  auto addressed = sftp::addressed_remote_path(std::move(remote_dir), raw_remote_dir);
  if (!addressed) return unexpected(std::move(addressed).error());
  std::optional<std::size_t> requested;
  // Only the machine size's value is forwarded, and pulls_at_once clamps it later.
  if (concurrency) requested = concurrency->value;
  return sftp_download_dir_in(env_of(app), session_id, *addressed, local_dir, requested,
                              std::move(conflicts));
}

}  // namespace ombrel::transfers
