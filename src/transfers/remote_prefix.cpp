/*
 * Reads the start of an open remote file with READ requests sent one after another, each awaited
 * before the next. Each data reply is appended until the requested count is reached, the server
 * reports end of file, or an empty reply arrives.
 */
#include "transfers/remote_prefix.hpp"

#include <variant>

#include "sftp/sftp_packets.hpp"

namespace ombrel::transfers {

asio::awaitable<Result<std::string>> read_remote_prefix(sftp::SftpClient& client,
                                                        std::string handle, std::size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    // A zero length from the client ends the loop instead of sending an empty request.
    const std::uint32_t length = client.read_length(count - bytes.size());
    if (length == 0) break;
    const sftp::Request request = sftp::read_request(handle, bytes.size(), length);
    Result<sftp::ServerPacket> answer = co_await client.call(request);
    if (!answer) co_return unexpected(std::move(answer).error());
    if (const auto* status = std::get_if<sftp::StatusReply>(&answer->body)) {
      if (status->code == sftp::kStatusEof) break;
      co_return unexpected(sftp::status_text(*status));
    }
    const auto* data = std::get_if<sftp::DataReply>(&answer->body);
    // A reply longer than was asked for is refused, not appended.
    if (data == nullptr || data->data.size() > length) {
      co_return unexpected(std::string(sftp::kUnexpectedPacketText));
    }
    // An empty data reply would otherwise repeat the same offset forever.
    if (data->data.empty()) break;
    bytes += data->data;
  }
  co_return bytes;
}

}  // namespace ombrel::transfers
