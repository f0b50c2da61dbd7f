/*
 * Decides whether a partial local file may be resumed by reading up to two stretches from both the
 * remote handle and the local file and comparing them byte for byte. resume_check_ranges picks the
 * stretches from the resume offset. resume_ranges_match reads each remote stretch with
 * read_remote_range and the matching local one on the blocking pool. It reports which side failed
 * when a read errors.
 */
#include "transfers/resume_check.hpp"

#include <algorithm>
#include <variant>

#include "sftp/sftp_packets.hpp"
#include "transfers/copy_chunk.hpp"
#include "transfers/local_calls.hpp"

namespace ombrel::transfers {
namespace {

// Up to `count` bytes of the open handle from `at`; fewer only at the end of the file.
asio::awaitable<Result<std::string>> read_remote_range(sftp::SftpClient& client, std::string handle,
                                                       std::uint64_t at, std::size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    const std::uint32_t length = client.read_length(count - bytes.size());
    if (length == 0) break;
    // Each request starts at `at` plus what is already read, so a short reply is continued where
    // it stopped.
    const sftp::Request request = sftp::read_request(handle, at + bytes.size(), length);
    Result<sftp::ServerPacket> answer = co_await client.call(request);
    if (!answer) co_return unexpected(std::move(answer).error());
    if (const auto* status = std::get_if<sftp::StatusReply>(&answer->body)) {
      if (status->code == sftp::kStatusEof) break;
      co_return unexpected(sftp::status_text(*status));
    }
    const auto* data = std::get_if<sftp::DataReply>(&answer->body);
    if (data == nullptr || data->data.size() > length) {
      co_return unexpected(std::string(sftp::kUnexpectedPacketText));
    }
    if (data->data.empty()) break;
    bytes += data->data;
  }
  co_return bytes;
}

}  // namespace

std::vector<ByteRange> resume_check_ranges(std::uint64_t resume_offset) {
  std::vector<ByteRange> ranges;
  if (resume_offset == 0) return ranges;
  // The head covers the first chunk, or everything below the offset when that is shorter.
  const std::uint64_t head = std::min<std::uint64_t>(resume_offset, kCopyChunk);
  ranges.push_back({0, static_cast<std::size_t>(head)});
  // When the offset fits in one chunk, the head alone covers everything below it.
  if (resume_offset == head) return ranges;
  // With chunk C and offset 1.5C, the tail starts at max(C, 0.5C) = C and holds 0.5C bytes, so the
  // stretches never overlap. With offset 10C it covers [9C, 10C).
  const std::uint64_t tail_start = std::max<std::uint64_t>(head, resume_offset - kCopyChunk);
  ranges.push_back({tail_start, static_cast<std::size_t>(resume_offset - tail_start)});
  return ranges;
}

asio::awaitable<Expected<bool, ResumeReadError>> resume_ranges_match(sftp::SftpClient& client,
                                                                     std::string handle,
                                                                     int local_fd,
                                                                     std::uint64_t resume_offset) {
  for (const ByteRange& range : resume_check_ranges(resume_offset)) {
    auto remote = co_await read_remote_range(client, handle, range.offset, range.length);
    // The flag marks the remote side as the one whose read failed.
    if (!remote) co_return unexpected(ResumeReadError{true, std::move(remote).error()});
    // The local read runs on the blocking pool so that file I/O does not stall the coroutine's
    // thread.
    auto local = co_await on_blocking_pool(
        [&] { return read_local_range(local_fd, range.offset, range.length); });
    if (!local) co_return unexpected(ResumeReadError{false, std::move(local).error()});
    // A remote stretch shorter than the range means the source ended early, which counts as a
    // mismatch, not an error. A short local stretch fails the byte comparison.
    if (remote->size() != range.length || *local != *remote) co_return false;
  }
  co_return true;
}

}  // namespace ombrel::transfers
