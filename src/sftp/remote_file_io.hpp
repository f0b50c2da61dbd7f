#pragma once

// Reading and writing one open remote file.
//
// The writer keeps up to `writes_in_flight` WRITEs out (8) before it waits for the oldest
// reply; the window lives across successive write calls and close drains it before the
// CLOSE. Every WRITE but the last is as long as the server takes: bytes short of a whole
// WRITE are held until more come or the close sends them, so a caller handing over 64 KiB
// at a time still has eight whole WRITEs (2 MiB on OpenSSH) in flight, not eight of its
// pieces.
//
// The reader reads ahead: its caller asks for one piece at a time, as if one READ were in
// flight, but up to `reads_in_flight` READs of the server's maximum length are out at once,
// so a round trip is paid once per window and not once per piece. Bytes come back in file
// order; a seek or close drops what was read ahead. No READ or WRITE is ever longer than
// the server's limits. A reader told the size the file is expected to have asks for its
// bytes and one READ at that size to see the end, all in one round trip, instead of a whole
// window of READs past the end of a small file; it reads on as any other past that size.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::sftp {

class RemoteFileWriter {
 public:
  RemoteFileWriter(std::shared_ptr<SftpClient> client, std::string handle,
                   std::uint64_t offset = 0);
  ~RemoteFileWriter();
  RemoteFileWriter(const RemoteFileWriter&) = delete;
  RemoteFileWriter& operator=(const RemoteFileWriter&) = delete;

  // Returns once all of `data` has been sent or held for the next WRITE. Replies are
  // checked oldest first; the first failure is the answer of this call or of a later one.
  asio::awaitable<Result<void>> write(std::string_view data);
  // Sends what is held, closes the handle behind every write still out and waits for their
  // answers and its own: the first failure wins.
  asio::awaitable<Result<void>> close();
  // As `close`, asking the server in the same round trip for the size the file has after
  // every write: nothing when the server answers none or cannot tell.
  asio::awaitable<Result<std::optional<std::uint64_t>>> close_and_measure();

  // Where the next byte given to `write` goes.
  std::uint64_t offset() const { return offset_ + held_.size(); }

 private:
  asio::awaitable<Result<void>> wait_oldest();
  // One WRITE of `piece` at `offset_`, once the window has room for it.
  asio::awaitable<Result<void>> send_write(std::string_view piece);
  asio::awaitable<Result<void>> send_held();
  // Sends CLOSE behind the writes still out and waits for their answers and its own.
  asio::awaitable<Result<void>> close_behind_writes();

  std::shared_ptr<SftpClient> client_;
  std::string handle_;
  std::uint64_t offset_;  // of the next WRITE
  std::string held_;      // given, not sent yet: less than one WRITE, starting at offset_
  std::deque<PendingReply> in_flight_;
  std::optional<std::string> failure_;
  bool closed_ = false;
};

class RemoteFileReader {
 public:
  RemoteFileReader(std::shared_ptr<SftpClient> client, std::string handle, std::uint64_t offset = 0,
                   std::optional<std::uint64_t> expected_size = {});
  ~RemoteFileReader();
  RemoteFileReader(const RemoteFileReader&) = delete;
  RemoteFileReader& operator=(const RemoteFileReader&) = delete;

  // The next bytes from the current position, at most `room` of them; empty at the end of
  // the file.
  asio::awaitable<Result<std::string>> read(std::size_t room);
  // Moves the position; whatever was read ahead is dropped.
  void seek(std::uint64_t offset);
  // Drops what was read ahead and closes the handle.
  asio::awaitable<Result<void>> close();
  // As `close`, but only sends the CLOSE; its answer (expect_ok) is the caller's to await,
  // so that other requests can go out behind it.
  PendingReply send_close();

  std::uint64_t position() const { return position_; }

 private:
  struct Ahead {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    PendingReply reply;
  };
  void fill_window();
  void drop_ahead();

  std::shared_ptr<SftpClient> client_;
  std::string handle_;
  std::uint64_t position_;      // of the next byte the caller gets
  std::uint64_t next_request_;  // of the next byte to ask for
  std::deque<Ahead> ahead_;
  std::string buffered_;  // read, not handed out yet; starts at position_
  std::size_t buffered_start_ = 0;
  bool end_seen_ = false;
  // Where the end is expected; cleared once bytes come from there or beyond.
  std::optional<std::uint64_t> expected_end_;
  std::optional<std::string> failure_;
  bool closed_ = false;
};

}  // namespace ombrel::sftp
