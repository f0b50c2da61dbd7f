/*
 * Runs a copy job on the first client available: the one the context lends, else the shared lanes,
 * else a session opened by id and closed afterwards; a failed close fails only a job that had
 * succeeded.
 */
#include "transfers/worker_session.hpp"

#include "sftp/sftp_session.hpp"
#include "transfers/session_lanes.hpp"

namespace ombrel::transfers {

asio::awaitable<JobResult> run_on_worker_session(const WorkerContext& context,
                                                 const std::string& session_id, ClientJob job) {
  if (context.lent_client) co_return co_await job(*context.lent_client);
  if (context.lanes) co_return co_await context.lanes->run(std::move(job));
  auto session = co_await sftp::open_sftp_session(session_id);
  if (!session) co_return unexpected(session.error());
  JobResult result = co_await job(session->client());
  Result<void> closed = session->close();
  if (result && !closed) co_return job_failure("close SFTP subsystem failed: " + closed.error());
  co_return result;
}

}  // namespace ombrel::transfers
