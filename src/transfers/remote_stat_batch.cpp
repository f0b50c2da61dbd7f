/*
 * Runs LSTATs for a list of paths over one client, keeping a window of requests outstanding and
 * taking the replies in path order. lstat_in_turn keeps the window full and hands each reply to a
 * callback with its index. stat_remote_many turns each reply into attributes or nothing via
 * classify_remote_stat. lstat_remote_each uses sftp::expect_attributes and can stop early.
 */
#include "transfers/remote_stat_batch.hpp"

#include <deque>

#include "sftp/sftp_packets.hpp"
#include "sftp/sftp_requests.hpp"
#include "transfers/transfer_metadata.hpp"

namespace ombrel::transfers {
namespace {

// What an LSTAT's reply says, in the client's words.
Result<sftp::Attributes> attributes_in(Result<sftp::ServerPacket> answer) {
  if (!answer) return unexpected(std::move(answer).error());
  if (auto* attrs = std::get_if<sftp::AttrsReply>(&answer->body)) {
    return std::move(attrs->attributes);
  }
  // An OK status carries no attributes, so it falls through to the unexpected-packet error like
  // any other reply.
  if (const auto* status = std::get_if<sftp::StatusReply>(&answer->body);
      status != nullptr && status->code != sftp::kStatusOk) {
    return unexpected(sftp::status_text(*status));
  }
  return unexpected(std::string(sftp::kUnexpectedPacketText));
}

// Sends the paths' LSTATs, at most kStatsInFlight out, and hands each reply to `take` in
// order, until all are answered or `stop` turns true. Replies still out then are dropped by
// the client when they come.
template <class Take>
asio::awaitable<void> lstat_in_turn(sftp::SftpClient& client, const std::vector<std::string>& paths,
                                    const std::function<bool()>& stop, Take take) {
  std::deque<sftp::PendingReply> out;
  std::size_t sent = 0;
  for (std::size_t answered = 0; answered < paths.size(); ++answered) {
    // Stop is tested before each answer; requests already sent stay pending and are never awaited.
    if (stop && stop()) co_return;
    // Tops the window up to kStatsInFlight before each answer: with 100 paths, 64 go out first,
    // then one more each time an answer is taken.
    while (sent < paths.size() && out.size() < kStatsInFlight) {
      const sftp::Request request = sftp::lstat_request(paths[sent]);
      out.push_back(client.send(request));
      ++sent;
    }
    // The oldest request is awaited first, which keeps the answers in the order of `paths`.
    sftp::PendingReply pending = std::move(out.front());
    out.pop_front();
    take(answered, co_await client.reply(std::move(pending)));
  }
}

}  // namespace

asio::awaitable<std::vector<Result<std::optional<sftp::Attributes>>>> stat_remote_many(
    sftp::SftpClient& client, std::vector<std::string> paths) {
  std::vector<Result<std::optional<sftp::Attributes>>> answers;
  answers.reserve(paths.size());
  // An empty function, which lstat_in_turn tests before calling, so stat_remote_many runs through
  // every path.
  const std::function<bool()> never;
  const auto take = [&](std::size_t index, Result<sftp::ServerPacket> answer) {
    // The index gives classify_remote_stat the path that this answer belongs to.
    answers.push_back(classify_remote_stat(paths[index], attributes_in(std::move(answer))));
  };
  co_await lstat_in_turn(client, paths, never, take);
  co_return answers;
}

asio::awaitable<std::vector<Result<sftp::Attributes>>> lstat_remote_each(
    sftp::SftpClient& client, const std::vector<std::string>& paths,
    const std::function<bool()>& stop) {
  std::vector<Result<sftp::Attributes>> answers;
  answers.reserve(paths.size());
  const auto take = [&](std::size_t, Result<sftp::ServerPacket> answer) {
    answers.push_back(sftp::expect_attributes(std::move(answer)));
  };
  co_await lstat_in_turn(client, paths, stop, take);
  co_return answers;
}

}  // namespace ombrel::transfers
