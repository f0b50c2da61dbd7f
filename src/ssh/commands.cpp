#include "ssh/commands.hpp"

#include "ssh/remote_exec.hpp"

namespace ombrel::ssh {

asio::awaitable<Expected<Json, AppError>> ssh_exec(std::string session_id, std::string command,
                                                   std::optional<std::uint64_t> timeout_secs) {
  auto output = co_await exec_on_session(std::move(session_id), std::move(command), timeout_secs);
  if (!output) co_return unexpected(std::move(output).error());
  co_return exec_result_json(*output);
}

}  // namespace ombrel::ssh
