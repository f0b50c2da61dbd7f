#include "sftp/remote_file_io.hpp"

#include <algorithm>

#include "sftp/sftp_packets.hpp"
#include "sftp/sftp_requests.hpp"

namespace ombrel::sftp {

// ---------------------------------------------------------------- writer

RemoteFileWriter::RemoteFileWriter(std::shared_ptr<SftpClient> client, std::string handle,
                                   std::uint64_t offset)
    : client_(std::move(client)), handle_(std::move(handle)), offset_(offset) {}

RemoteFileWriter::~RemoteFileWriter() {
  if (!closed_) release_remote_handle(*client_, handle_);
}

asio::awaitable<Result<void>> RemoteFileWriter::wait_oldest() {
  PendingReply oldest = std::move(in_flight_.front());
  in_flight_.pop_front();
  Result<void> written = expect_ok(co_await client_->reply(std::move(oldest)));
  if (!written && !failure_) failure_ = written.error();
  co_return written;
}

asio::awaitable<Result<void>> RemoteFileWriter::send_write(std::string_view piece) {
  const std::size_t window = std::max<std::uint32_t>(client_->settings().writes_in_flight, 1);
  if (in_flight_.size() >= window) {
    if (auto oldest = co_await wait_oldest(); !oldest) co_return oldest;
  }
  const Request request = write_request(handle_, offset_, piece);
  in_flight_.push_back(client_->send(request));
  offset_ += piece.size();
  co_return Result<void>{};
}

asio::awaitable<Result<void>> RemoteFileWriter::send_held() {
  if (held_.empty()) co_return Result<void>{};
  Result<void> sent = co_await send_write(held_);
  held_.clear();
  co_return sent;
}

asio::awaitable<Result<void>> RemoteFileWriter::write(std::string_view data) {
  if (failure_) co_return unexpected(*failure_);
  const std::size_t chunk = client_->write_length(handle_.size());
  while (!data.empty()) {
    if (held_.empty() && data.size() >= chunk) {
      // A whole WRITE straight from the caller's bytes.
      const std::string_view whole = data.substr(0, chunk);
      if (auto sent = co_await send_write(whole); !sent) co_return sent;
      data.remove_prefix(chunk);
      continue;
    }
    const std::size_t take = std::min(chunk - held_.size(), data.size());
    if (held_.capacity() < chunk) held_.reserve(chunk);
    held_.append(data.substr(0, take));
    data.remove_prefix(take);
    if (held_.size() < chunk) break;
    if (auto sent = co_await send_held(); !sent) co_return sent;
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> RemoteFileWriter::close() {
  if (closed_) co_return Result<void>{};
  co_return co_await close_behind_writes();
}

asio::awaitable<Result<std::optional<std::uint64_t>>> RemoteFileWriter::close_and_measure() {
  if (closed_) co_return std::optional<std::uint64_t>();
  // The held bytes go before the FSTAT, which the server answers in order.
  static_cast<void>(co_await send_held());  // a failure is the close's answer
  PendingReply measuring = client_->send(fstat_request(handle_));
  Result<void> closed = co_await close_behind_writes();
  if (!closed) co_return unexpected(std::move(closed).error());
  Result<Attributes> measured = expect_attributes(co_await client_->reply(std::move(measuring)));
  if (!measured || !measured->has(kAttrSize)) co_return std::optional<std::uint64_t>();
  co_return measured->size;
}

asio::awaitable<Result<void>> RemoteFileWriter::close_behind_writes() {
  static_cast<void>(co_await send_held());  // a failure is the close's answer
  closed_ = true;
  // Sent behind the writes still out, which the server answers first: the last writes and
  // the close cost one round trip together.
  PendingReply closing = client_->send(close_request(handle_));
  client_->release_handle();
  while (!in_flight_.empty()) co_await wait_oldest();
  Result<void> closed = expect_ok(co_await client_->reply(std::move(closing)));
  if (failure_) co_return unexpected(*failure_);
  co_return closed;
}

// ---------------------------------------------------------------- reader

RemoteFileReader::RemoteFileReader(std::shared_ptr<SftpClient> client, std::string handle,
                                   std::uint64_t offset, std::optional<std::uint64_t> expected_size)
    : client_(std::move(client)),
      handle_(std::move(handle)),
      position_(offset),
      next_request_(offset),
      expected_end_(expected_size) {}

RemoteFileReader::~RemoteFileReader() {
  if (!closed_) release_remote_handle(*client_, handle_);
}

void RemoteFileReader::drop_ahead() {
  // Replies still on their way are dropped by the client when they come.
  ahead_.clear();
  buffered_.clear();
  buffered_start_ = 0;
  end_seen_ = false;
}

void RemoteFileReader::seek(std::uint64_t offset) {
  drop_ahead();
  position_ = offset;
  next_request_ = offset;
  if (expected_end_ && offset > *expected_end_) expected_end_.reset();
}

void RemoteFileReader::fill_window() {
  const std::size_t window = std::max<std::uint32_t>(client_->settings().reads_in_flight, 1);
  const std::uint32_t length = client_->read_length(UINT64_MAX);
  while (!end_seen_ && ahead_.size() < window && length > 0) {
    std::uint32_t ask = length;
    if (expected_end_) {
      // Up to the expected end, then one READ there that should find it; no more until
      // that one is answered.
      if (next_request_ > *expected_end_) break;
      if (next_request_ < *expected_end_) {
        ask = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(length, *expected_end_ - next_request_));
      }
    }
    const Request request = read_request(handle_, next_request_, ask);
    ahead_.push_back({next_request_, ask, client_->send(request)});
    next_request_ += ask;
  }
}

asio::awaitable<Result<std::string>> RemoteFileReader::read(std::size_t room) {
  if (failure_) co_return unexpected(*failure_);
  if (room == 0) co_return std::string();
  while (buffered_start_ == buffered_.size()) {
    buffered_.clear();
    buffered_start_ = 0;
    fill_window();
    if (ahead_.empty()) co_return std::string();  // the end was seen
    Ahead oldest = std::move(ahead_.front());
    ahead_.pop_front();
    fill_window();  // keep the window full while this reply is read
    Result<ServerPacket> answer = co_await client_->reply(std::move(oldest.reply));
    if (!answer) {
      failure_ = answer.error();
      co_return unexpected(std::move(answer).error());
    }
    if (const auto* status = std::get_if<StatusReply>(&answer->body)) {
      if (status->code != kStatusEof) {
        failure_ = status_text(*status);
        co_return unexpected(*failure_);
      }
      // The end: what is still out lies beyond it.
      ahead_.clear();
      end_seen_ = true;
      co_return std::string();
    }
    auto* data = std::get_if<DataReply>(&answer->body);
    if (data == nullptr || data->data.size() > oldest.length) {
      failure_ = std::string(kUnexpectedPacketText);
      co_return unexpected(*failure_);
    }
    if (data->data.empty()) {
      ahead_.clear();
      end_seen_ = true;
      co_return std::string();
    }
    // The file goes on past where it was expected to end: read on with the whole window.
    if (expected_end_ && oldest.offset + data->data.size() > *expected_end_) expected_end_.reset();
    if (data->data.size() < oldest.length) {
      // A short read (the end of the file, or a server that caps its answers): the reads
      // ahead skipped the missing bytes, so they start again right after these.
      ahead_.clear();
      next_request_ = oldest.offset + data->data.size();
    }
    buffered_ = std::move(data->data);
  }
  const std::size_t count = std::min(room, buffered_.size() - buffered_start_);
  std::string piece = buffered_.substr(buffered_start_, count);
  buffered_start_ += count;
  position_ += count;
  co_return piece;
}

asio::awaitable<Result<void>> RemoteFileReader::close() {
  if (closed_) co_return Result<void>{};
  drop_ahead();
  closed_ = true;
  co_return co_await close_remote_handle(*client_, handle_);
}

PendingReply RemoteFileReader::send_close() {
  drop_ahead();
  closed_ = true;
  return sftp::send_close(*client_, handle_);
}

}  // namespace ombrel::sftp
