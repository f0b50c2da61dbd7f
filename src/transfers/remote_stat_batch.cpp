#include "transfers/remote_stat_batch.hpp"

#include <deque>

#include "sftp/sftp_packets.hpp"
#include "transfers/transfer_metadata.hpp"

namespace ombrel::transfers {
namespace {

// What an LSTAT's reply says, in the client's words.
Result<sftp::Attributes> attributes_in(Result<sftp::ServerPacket> answer) {
  if (!answer) return unexpected(std::move(answer).error());
  if (auto* attrs = std::get_if<sftp::AttrsReply>(&answer->body)) {
    return std::move(attrs->attributes);
  }
  if (const auto* status = std::get_if<sftp::StatusReply>(&answer->body);
      status != nullptr && status->code != sftp::kStatusOk) {
    return unexpected(sftp::status_text(*status));
  }
  return unexpected(std::string(sftp::kUnexpectedPacketText));
}

}  // namespace

asio::awaitable<std::vector<Result<std::optional<sftp::Attributes>>>> stat_remote_many(
    sftp::SftpClient& client, std::vector<std::string> paths) {
  std::vector<Result<std::optional<sftp::Attributes>>> answers;
  answers.reserve(paths.size());
  std::deque<sftp::PendingReply> out;
  std::size_t sent = 0;
  while (answers.size() < paths.size()) {
    while (sent < paths.size() && out.size() < kStatsInFlight) {
      const sftp::Request request = sftp::lstat_request(paths[sent]);
      out.push_back(client.send(request));
      ++sent;
    }
    sftp::PendingReply pending = std::move(out.front());
    out.pop_front();
    auto attributes = attributes_in(co_await client.reply(std::move(pending)));
    answers.push_back(classify_remote_stat(paths[answers.size()], std::move(attributes)));
  }
  co_return answers;
}

}  // namespace ombrel::transfers
