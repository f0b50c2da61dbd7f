/*
 * Runs one SFTP session over a ByteStream as three coroutines on one strand: read_replies cuts the
 * stream into packets and completes the matching waiter, write_outbox flushes queued frames in
 * merged batches, and watch_timeouts fails waiters whose reply is overdue. Callers on any thread
 * register a waiter in waiting_ under a key and then queue the framed request, and mutex_ guards
 * all of that shared state. The first failure is kept in failure_; after it, every waiter, old or
 * new, fails with a text and nothing more is queued. start must run first: it launches the tasks
 * and completes the INIT and VERSION exchange before it hands the client out.
 */
#include "sftp/sftp_client.hpp"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel::sftp {
namespace {

using Clock = std::chrono::steady_clock;

// Small packets waiting to go out are sent together, up to this size, so that a burst of
// requests costs one write of the stream instead of one each.
constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr std::string_view kClosedText = "I/O: session closed";

Unexpected<std::string> failure(std::string_view text) { return unexpected(std::string(text)); }

}  // namespace

SftpClient::SftpClient(asio::any_io_executor executor, std::shared_ptr<ByteStream> stream,
                       ClientSettings settings)
    : strand_(asio::make_strand(std::move(executor))),
      stream_(std::move(stream)),
      settings_(settings),
      timer_(strand_),
      last_reply_(Clock::now()),
      packet_length_(settings.packet_length) {}

// The tasks each hold a shared_ptr to the client, so this runs only after they have ended and the
// last owner lets go.
SftpClient::~SftpClient() { stream_->stop(); }

asio::awaitable<Result<std::shared_ptr<SftpClient>>> SftpClient::start(
    asio::any_io_executor executor, std::shared_ptr<ByteStream> stream, ClientSettings settings) {
  // The constructor is private, so make_shared cannot reach it and the pointer is built directly.
  std::shared_ptr<SftpClient> client(
      new SftpClient(std::move(executor), std::move(stream), settings));
  // Each task captures the shared_ptr, which keeps the client alive while the task runs, even
  // after the caller drops its own pointer.
  asio::co_spawn(
      client->strand_, [client]() -> asio::awaitable<void> { co_await client->read_replies(); },
      asio::detached);
  asio::co_spawn(
      client->strand_, [client]() -> asio::awaitable<void> { co_await client->watch_timeouts(); },
      asio::detached);
  // The waiter is registered before INIT is queued, so a VERSION that arrives at once still finds
  // it; it is also watched by watch_timeouts, which bounds the wait by the reply time-out.
  ReplyCompletion version = client->wait_for(kVersionKey);
  client->enqueue(frame_init());
  Result<ServerPacket> answer = co_await ssh::await_answer(std::move(version));
  if (!answer) {
    client->close();
    co_return unexpected(std::move(answer).error());
  }
  // Any reply other than VERSION, even one that decoded, ends the start as an unexpected packet.
  auto* reply = std::get_if<VersionReply>(&answer->body);
  if (reply == nullptr) {
    client->close();
    co_return failure(kUnexpectedPacketText);
  }
  // These fields are written before the client is returned and never again, which is why they are
  // read without the lock.
  client->server_version_ = reply->version;
  client->extensions_ = std::move(reply->extensions);
  co_return client;
}

// Both the name and the value must match exactly, so a server that announces the extension at
// another version does not count.
bool SftpClient::has_extension(std::string_view name, std::string_view value) const {
  return std::any_of(extensions_.begin(), extensions_.end(),
                     [&](const auto& pair) { return pair.first == name && pair.second == value; });
}

asio::awaitable<Result<void>> SftpClient::load_limits() {
  if (!has_extension(kLimitsExtension, "1")) co_return Result<void>{};
  const Request request = extended_request(kLimitsExtension);
  Result<ServerPacket> answer = co_await call(request);
  if (!answer) co_return unexpected(std::move(answer).error());
  if (const auto* status = std::get_if<StatusReply>(&answer->body);
      status != nullptr && status->code != kStatusOk) {
    co_return unexpected(status_text(*status));
  }
  const auto* extended = std::get_if<ExtendedReply>(&answer->body);
  if (extended == nullptr) co_return failure(kUnexpectedPacketText);
  Result<ServerLimits> limits = read_limits_reply(extended->data);
  if (!limits) co_return unexpected(std::move(limits).error());
  std::lock_guard lock(mutex_);
  limits_ = *limits;
  // A server packet maximum can only narrow packet_length_, never widen it: with the default
  // 262144 and a server maximum of 34000, it becomes 34000.
  if (limits_.max_packet) {
    packet_length_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(settings_.packet_length, *limits_.max_packet));
  }
  co_return Result<void>{};
}

ServerLimits SftpClient::limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

std::uint32_t SftpClient::packet_length() const {
  std::lock_guard lock(mutex_);
  return packet_length_;
}

std::uint32_t SftpClient::read_length(std::uint64_t room) const {
  std::lock_guard lock(mutex_);
  // Without a server maximum, a read asks for the packet length less the DATA overhead, clamped at
  // zero, so 262144 gives 262135. The result is then capped by room and by 32 bits, so a room of
  // 100000 gives 100000.
  const std::uint64_t most = limits_.max_read
                                 ? *limits_.max_read
                                 : packet_length_ - std::min(packet_length_, kReadOverhead);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>({room, most, UINT32_MAX}));
}

std::uint32_t SftpClient::write_length(std::size_t handle_length) const {
  std::lock_guard lock(mutex_);
  if (limits_.max_write) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(*limits_.max_write, UINT32_MAX));
  }
  // The handle's own bytes come on top of the fixed overhead, so a 4-byte handle with a packet
  // length of 262144 leaves 262144 - 25 = 262119. A packet too small for the overhead yields 1
  // rather than 0 or a wrapped value.
  const std::uint64_t overhead = kWriteOverhead + handle_length;
  return packet_length_ > overhead ? static_cast<std::uint32_t>(packet_length_ - overhead) : 1;
}

// ---------------------------------------------------------------- requests

ReplyCompletion SftpClient::wait_for(std::uint64_t key) {
  // Once the session has failed, the completion is finished at once with the stored text, after
  // the lock is dropped so that nothing it resumes runs while the mutex is held.
  auto completion = std::make_shared<ssh::Completion<Result<ServerPacket>>>(failure(kClosedText));
  std::unique_lock lock(mutex_);
  if (failure_) {
    const std::string text = *failure_;
    lock.unlock();
    completion->complete(unexpected(text));
    return completion;
  }
  waiting_[key] = Waiting{completion, Clock::now()};
  return completion;
}

PendingReply SftpClient::send(const Request& request) {
  std::uint32_t id = 0;
  {
    std::lock_guard lock(mutex_);
    // Ids run from 1 to 4294967295 and wrap back to 1. The loop skips 0 and any id whose reply is
    // still awaited, and a 32-bit id can never equal kVersionKey.
    do {
      id = next_id_++;
      if (next_id_ == 0) next_id_ = 1;
    } while (waiting_.contains(id));
  }
  // The waiter goes in before the frame is queued, so a reply cannot arrive before its
  // registration.
  ReplyCompletion completion = wait_for(id);
  enqueue(frame_request(id, request));
  return {id, std::move(completion)};
}

asio::awaitable<Result<ServerPacket>> SftpClient::reply(PendingReply pending) {
  co_return co_await ssh::await_answer(std::move(pending.completion));
}

// This is a plain function, not a coroutine: the request goes out the moment call is invoked, and
// the returned awaitable only waits for the reply.
asio::awaitable<Result<ServerPacket>> SftpClient::call(const Request& request) {
  PendingReply pending = send(request);
  return reply(std::move(pending));
}

Result<void> SftpClient::reserve_handle() {
  std::lock_guard lock(mutex_);
  // An empty max_open_handles means no cap, and then only the count is kept.
  if (limits_.max_open_handles && open_handles_ >= *limits_.max_open_handles) {
    return unexpected("Limit exceeded: max open handles " +
                      std::to_string(*limits_.max_open_handles));
  }
  ++open_handles_;
  return {};
}

void SftpClient::release_handle() {
  std::lock_guard lock(mutex_);
  // The count is clamped at zero, so an extra release cannot wrap it.
  if (open_handles_ > 0) --open_handles_;
}

std::size_t SftpClient::open_handles() const {
  std::lock_guard lock(mutex_);
  return open_handles_;
}

// fail_all sets failure_ first, so each task stops once it sees it. The timer is cancelled by a
// post to the strand because it is used only there, and the cancel wakes watch_timeouts to find
// the failure.
void SftpClient::close() {
  fail_all(std::string(kClosedText));
  stream_->stop();
  asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
}

bool SftpClient::closed() const {
  std::lock_guard lock(mutex_);
  return failure_.has_value();
}

void SftpClient::fail_all(const std::string& text) {
  std::map<std::uint64_t, Waiting> waiting;
  {
    std::lock_guard lock(mutex_);
    // Only the first failure is stored, so later waiters see the original cause, while the waiters
    // failed here get this call's text.
    if (!failure_) failure_ = text;
    waiting.swap(waiting_);
    outbox_.clear();
  }
  // Completions run outside the lock, on the swapped-out map, so nothing they resume runs while
  // mutex_ is held.
  for (auto& [key, entry] : waiting) entry.completion->complete(unexpected(text));
}

void SftpClient::complete(std::uint64_t key, Result<ServerPacket> result) {
  ReplyCompletion completion;
  {
    std::lock_guard lock(mutex_);
    auto found = waiting_.find(key);
    if (found == waiting_.end()) return;  // late: it timed out, or nobody asked
    completion = std::move(found->second.completion);
    waiting_.erase(found);
  }
  completion->complete(std::move(result));
}

// ---------------------------------------------------------------- tasks

void SftpClient::enqueue(std::string bytes) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return;
    outbox_.push_back(std::move(bytes));
    // Only one write_outbox runs at a time. Later frames join the outbox, and the running writer
    // picks them up on its next loop.
    if (writing_) return;
    writing_ = true;
  }
  asio::co_spawn(
      strand_,
      [self = shared_from_this()]() -> asio::awaitable<void> { co_await self->write_outbox(); },
      asio::detached);
}

asio::awaitable<void> SftpClient::write_outbox() {
  for (;;) {
    std::vector<std::string> batch;
    {
      std::lock_guard lock(mutex_);
      // writing_ is cleared under the same lock that checks the outbox, so a frame enqueued just
      // after this check finds writing_ false and starts a new writer.
      if (outbox_.empty() || failure_) {
        writing_ = false;
        co_return;
      }
      batch.swap(outbox_);
    }
    std::string merged;
    for (std::size_t i = 0; i <= batch.size(); ++i) {
      const bool end = i == batch.size();
      // The merged buffer is flushed when the next frame would push it past kBatchBytes, or at the
      // end. Frames of 40, 30 and 10 KiB go out as one 40 KiB write and then one 40 KiB write, and
      // a single frame over the limit goes out alone.
      if (!merged.empty() && (end || merged.size() + batch[i].size() > kBatchBytes)) {
        Result<void> written = co_await stream_->write(std::move(merged));
        merged.clear();
        if (!written) {
          fail_all("I/O: " + written.error());
          // A failed write fails every waiter on the session, not only the requests in this batch.
          stream_->stop();
          std::lock_guard lock(mutex_);
          writing_ = false;
          co_return;
        }
      }
      if (end) break;
      if (merged.empty()) {
        // The first frame is moved in rather than copied, so a lone frame costs no copy.
        merged = std::move(batch[i]);
      } else {
        merged += batch[i];
      }
    }
  }
}

asio::awaitable<void> SftpClient::read_replies() {
  // A reply longer than kMaxReplyPacket is a framing error that ends the session.
  PacketFramer framer(kMaxReplyPacket);
  for (;;) {
    Result<std::string> chunk = co_await stream_->read();
    if (!chunk) {
      fail_all("I/O: " + chunk.error());
      break;
    }
    // An empty read is taken as the end of the stream.
    if (chunk->empty()) {
      fail_all("I/O: connection closed");
      break;
    }
    framer.append(*chunk);
    std::optional<std::string> broken;
    for (;;) {
      // Each packet is dispatched before the next call to next, because the view it returns is
      // valid only until then.
      auto packet = framer.next();
      if (!packet) {
        broken = std::move(packet).error();
        break;
      }
      if (!*packet) break;
      dispatch(**packet);
    }
    if (broken) {
      fail_all(*broken);
      break;
    }
  }
  // Every path out of the loop has called fail_all, so failure_ is set by now, and cancelling the
  // timer wakes watch_timeouts to see it and return.
  stream_->stop();
  asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
}

void SftpClient::dispatch(std::string_view packet) {
  {
    std::lock_guard lock(mutex_);
    // The time is stamped before decoding, so any whole packet counts as a sign of life for the
    // time-out, even one that no waiter takes.
    last_reply_ = Clock::now();
  }
  RoutedReply routed = route_server_packet(packet);
  // A packet without a key did not even yield an id, so no single waiter can take the failure and
  // the whole session fails.
  if (!routed.key) {
    fail_all(routed.result.error());
    return;
  }
  complete(*routed.key, std::move(routed.result));
}

asio::awaitable<void> SftpClient::watch_timeouts() {
  const auto limit = settings_.reply_timeout;
  for (;;) {
    std::vector<ReplyCompletion> expired;
    Clock::time_point wake;
    {
      std::lock_guard lock(mutex_);
      if (failure_) co_return;
      const auto now = Clock::now();
      // Any request sent from now on is due no earlier than this, so the watch never
      // sleeps past a deadline it has not seen yet.
      wake = now + limit;
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        // A waiter falls due one reply time-out after the later of its send and the last reply.
        // With a 10 s limit, a request sent at 0 s, after a reply at 7 s, is still open at 12 s
        // and falls due at 17 s.
        const auto due = std::max(it->second.sent_at, last_reply_) + limit;
        if (due <= now) {
          expired.push_back(std::move(it->second.completion));
          it = waiting_.erase(it);
        } else {
          wake = std::min(wake, due);
          ++it;
        }
      }
    }
    // Expired waiters are failed outside the lock, and complete drops any reply that arrives for
    // them later.
    for (auto& completion : expired) completion->complete(failure(kTimeoutText));
    // The timer is armed again each round, for the earliest deadline seen.
    timer_.expires_at(wake);
    std::error_code cancelled;  // close() cancels the wait; the loop then sees the failure
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
  }
}

}  // namespace ombrel::sftp
