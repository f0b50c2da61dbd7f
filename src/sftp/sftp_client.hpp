#pragma once

// The asynchronous SFTP version 3 client on one byte stream. Requests are numbered from 1
// and may be outstanding side by side; a reader task matches each reply to its request by
// id and drops replies nobody waits for any more (those that timed out).
//
// Time-out: a request fails with "Timeout" only when the reply time-out has passed both
// since it was sent and since the server last completed a reply on this session. A slow but
// live server (busy answering the requests queued before this one) therefore never fails
// the last of a pipelined batch, while one that falls silent fails every request still
// waiting. Bytes count only once they make a whole reply: a server that sends a reply a
// byte at a time cannot hold a request open past the time-out.
//
// Error texts (they reach users inside messages): a status other than success is its
// phrase, ": " and the server's message; "Timeout"; "I/O: " and the stream's error;
// "Unexpected packet" for a reply of the wrong type; "Limit exceeded: " and the limit;
// and a protocol violation by the server as its own text.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "base/app_error.hpp"
#include "sftp/byte_stream.hpp"
#include "sftp/listing_limits.hpp"
#include "sftp/sftp_packets.hpp"
#include "ssh/actor/completion.hpp"

namespace ombrel::sftp {

struct ClientSettings {
  std::chrono::milliseconds reply_timeout{10'000};
  std::uint32_t writes_in_flight = 8;  // per open file
  std::uint32_t packet_length = 262'144;
  // Reads a file reader keeps in flight ahead of its caller.
  std::uint32_t reads_in_flight = 16;
  // What one directory read may take in.
  ListingLimits listing;
};

// Longest reply the client takes. Above OpenSSH's own 256 KiB so that a listing with long
// names from another server still fits; a stream that announces more cannot be followed.
inline constexpr std::uint32_t kMaxReplyPacket = 1u << 20;

inline constexpr std::string_view kTimeoutText = "Timeout";
inline constexpr std::string_view kUnexpectedPacketText = "Unexpected packet";

using ReplyCompletion = ssh::CompletionPtr<Result<ServerPacket>>;

// A request that went out; its reply is awaited with SftpClient::reply, or never.
struct PendingReply {
  std::uint32_t id = 0;
  ReplyCompletion completion;
};

class SftpClient : public std::enable_shared_from_this<SftpClient> {
 public:
  // Starts the reader on a strand of `executor`, sends INIT (version 3, no extensions) and
  // waits for the server's VERSION within the reply time-out.
  static asio::awaitable<Result<std::shared_ptr<SftpClient>>> start(
      asio::any_io_executor executor, std::shared_ptr<ByteStream> stream,
      ClientSettings settings = {});

  ~SftpClient();
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  std::uint32_t server_version() const { return server_version_; }
  const std::vector<std::pair<std::string, std::string>>& extensions() const { return extensions_; }
  bool has_extension(std::string_view name, std::string_view value) const;

  // When the server announced "limits@openssh.com" "1": asks for its limits and applies
  // them. Any failure is the open's failure. Otherwise nothing is asked.
  asio::awaitable<Result<void>> load_limits();
  ServerLimits limits() const;
  std::uint32_t packet_length() const;
  const ClientSettings& settings() const { return settings_; }

  // The longest READ to ask for when the caller has room for `room` bytes.
  std::uint32_t read_length(std::uint64_t room) const;
  // The longest data of one WRITE on a handle of `handle_length` bytes.
  std::uint32_t write_length(std::size_t handle_length) const;

  // Sends at once, without waiting for anything. (Callers pass named requests and pending
  // replies into coroutines: g++ 12 mishandles class prvalues there, see completion.hpp.)
  PendingReply send(const Request& request);
  asio::awaitable<Result<ServerPacket>> reply(PendingReply pending);
  asio::awaitable<Result<ServerPacket>> call(const Request& request);

  // Open handles are counted against the server's maximum: an OPEN or OPENDIR takes a slot
  // first ("Limit exceeded: ..." when none is left) and its CLOSE gives it back.
  Result<void> reserve_handle();
  void release_handle();
  std::size_t open_handles() const;

  // Tells the tasks to stop and the stream to end; waiting requests fail. Idempotent, from
  // any thread; does not wait for the server.
  void close();
  bool closed() const;

 private:
  struct Waiting {
    ReplyCompletion completion;
    std::chrono::steady_clock::time_point sent_at;
  };

  SftpClient(asio::any_io_executor executor, std::shared_ptr<ByteStream> stream,
             ClientSettings settings);

  asio::awaitable<void> read_replies();
  asio::awaitable<void> write_outbox();
  asio::awaitable<void> watch_timeouts();
  void dispatch(std::string_view packet);
  void complete(std::uint64_t key, Result<ServerPacket> result);
  void enqueue(std::string bytes);
  void fail_all(const std::string& text);
  ReplyCompletion wait_for(std::uint64_t key);

  asio::strand<asio::any_io_executor> strand_;
  std::shared_ptr<ByteStream> stream_;
  ClientSettings settings_;
  asio::steady_timer timer_;  // the watch's; used on the strand only

  // Set while starting, read-only afterwards.
  std::uint32_t server_version_ = 0;
  std::vector<std::pair<std::string, std::string>> extensions_;

  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  // Keyed by request id; the VERSION, which has none, waits under kVersionKey.
  std::map<std::uint64_t, Waiting> waiting_;
  std::chrono::steady_clock::time_point last_reply_;  // when the server last completed one
  std::vector<std::string> outbox_;
  bool writing_ = false;
  std::optional<std::string> failure_;  // set once the session can carry nothing more
  ServerLimits limits_;
  std::uint32_t packet_length_ = 0;
  std::size_t open_handles_ = 0;
};

}  // namespace ombrel::sftp
