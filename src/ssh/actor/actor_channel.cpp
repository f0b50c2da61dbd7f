#include "ssh/actor/actor_channel.hpp"

#include <algorithm>

#include "ssh/actor/actor_core.hpp"

namespace ombrel::ssh {
namespace {

// Writes go out in pieces no larger than this, and only while libssh holds no unsent output.
constexpr std::size_t kWriteChunk = 32 * 1024;
// Reads per stream and step, so that one busy channel cannot starve the others or the
// commands.
constexpr int kReadRounds = 16;

}  // namespace

ActorChannel::ActorChannel(std::uint64_t id, ssh_channel handle,
                           std::shared_ptr<ChannelQueue> queue, ChannelWork& work,
                           std::weak_ptr<ActorCore> owner,
                           CompletionPtr<Result<SshChannel>> opening)
    : id_(id),
      handle_(handle),
      queue_(std::move(queue)),
      work_(work),
      owner_(std::move(owner)),
      opening_(std::move(opening)) {
  callbacks_.userdata = this;
  callbacks_.channel_data_function = &ActorChannel::on_data;
  callbacks_.channel_exit_status_function = &ActorChannel::on_exit_status;
  callbacks_.channel_exit_signal_function = &ActorChannel::on_exit_signal;
  callbacks_.channel_eof_function = &ActorChannel::on_eof;
  callbacks_.channel_close_function = &ActorChannel::on_close;
  ssh_callbacks_init(&callbacks_);
  ssh_set_channel_callbacks(handle_, &callbacks_);
}

ActorChannel::~ActorChannel() { release(false); }

// ---------------------------------------------------------------- callbacks

// Consumes nothing: the step reads the data with ssh_channel_read_nonblocking, which is what
// re-opens the window, so a reader that falls behind holds the server back.
int ActorChannel::on_data(ssh_session, ssh_channel, void*, std::uint32_t, int, void* self) {
  auto* channel = static_cast<ActorChannel*>(self);
  channel->work_.mark(channel->id_);
  return 0;
}

void ActorChannel::on_exit_status(ssh_session, ssh_channel, int status, void* self) {
  auto* channel = static_cast<ActorChannel*>(self);
  channel->exit_status_ = static_cast<std::uint32_t>(status);
  channel->work_.mark(channel->id_);
}

void ActorChannel::on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*,
                                  const char*, void* self) {
  auto* channel = static_cast<ActorChannel*>(self);
  channel->exit_signal_ = signal != nullptr ? signal : "";
  channel->work_.mark(channel->id_);
}

void ActorChannel::on_eof(ssh_session, ssh_channel, void* self) {
  auto* channel = static_cast<ActorChannel*>(self);
  channel->remote_eof_ = true;
  channel->work_.mark(channel->id_);
}

void ActorChannel::on_close(ssh_session, ssh_channel, void* self) {
  auto* channel = static_cast<ActorChannel*>(self);
  channel->remote_eof_ = true;
  channel->remote_closed_ = true;
  channel->work_.mark(channel->id_);
}

// ---------------------------------------------------------------- commands

void ActorChannel::add_request(ChannelRequest request, CompletionPtr<Result<void>> done) {
  requests_.push_back({std::move(request), std::move(done)});
  work_.mark(id_);
}

void ActorChannel::add_write(std::string bytes, bool eof, CompletionPtr<Result<void>> done) {
  writes_.push_back({std::move(bytes), 0, eof, std::move(done)});
  work_.mark(id_);
}

void ActorChannel::send_signal(const std::string& signal) {
  if (handle_ == nullptr || opening_ || !requests_.empty()) return;
  ssh_channel_request_send_signal(handle_, signal.c_str());
}

void ActorChannel::release(bool send_close) {
  if (handle_ == nullptr) return;
  ssh_remove_channel_callbacks(handle_, &callbacks_);
  if (send_close) ssh_channel_close(handle_);  // EOF and CLOSE
  ssh_channel_free(handle_);
  handle_ = nullptr;
}

void ActorChannel::finish(std::string_view reason) {
  const std::string text(reason);
  if (opening_) opening_->complete(unexpected(text));
  opening_.reset();
  for (auto& request : requests_) request.done->complete(unexpected(text));
  requests_.clear();
  for (auto& write : writes_) write.done->complete(unexpected(text));
  writes_.clear();
  if (held_) queue_->push_now(std::move(*held_));
  held_.reset();
  queue_->finish();
}

// ---------------------------------------------------------------- the step

StepOutcome ActorChannel::step(const SessionIo& io) {
  if (handle_ == nullptr) return StepOutcome::kFinished;
  if (opening_) {
    if (!advance_open(io)) return StepOutcome::kFinished;
    if (opening_) return StepOutcome::kWaiting;
  }
  advance_requests(io);
  advance_writes(io);
  switch (read_data(io)) {
    case ReadState::kBlocked:
      return settled();  // the reader is behind: its poke marks the channel again
    case ReadState::kMore:
      return StepOutcome::kReady;  // buffered data left: poll without waiting and read on
    case ReadState::kDrained:
      break;
  }
  if (!pass_end_facts()) return settled();
  // Answer the server's CLOSE with ours and forget the channel; its user sees the end.
  release(true);
  finish("ssh channel closed");
  return StepOutcome::kFinished;
}

StepOutcome ActorChannel::settled() const {
  return requests_.empty() && writes_.empty() ? StepOutcome::kIdle : StepOutcome::kWaiting;
}

bool ActorChannel::advance_open(const SessionIo& io) {
  const int rc = ssh_channel_open_session(handle_);
  if (rc == SSH_AGAIN) return true;
  if (rc != SSH_OK) {
    opening_->complete(unexpected(io.error()));
    opening_.reset();
    release(false);
    queue_->finish();
    return false;
  }
  auto owner = owner_.lock();
  if (!owner) {
    release(true);
    finish(kTransportClosed);
    return false;
  }
  opening_->complete(SshChannel(std::move(owner), id_, queue_));
  opening_.reset();
  return true;
}

// Everything read so far has been passed on; now the facts that followed it. True once the
// close has been passed on too.
bool ActorChannel::pass_end_facts() {
  if (!(remote_eof_ || remote_closed_)) return false;
  if (exit_status_ && !status_passed_) {
    if (!deliver({ChannelMessage::Kind::kExitStatus, {}, *exit_status_, {}})) return false;
    status_passed_ = true;
  }
  if (exit_signal_ && !signal_passed_) {
    if (!deliver({ChannelMessage::Kind::kExitSignal, {}, 0, *exit_signal_})) return false;
    signal_passed_ = true;
  }
  if (!eof_passed_) {
    if (!deliver({ChannelMessage::Kind::kEof, {}, 0, {}})) return false;
    eof_passed_ = true;
  }
  if (!remote_closed_) return false;
  return deliver({ChannelMessage::Kind::kClose, {}, 0, {}});
}

bool ActorChannel::deliver(ChannelMessage message) {
  if (held_) {
    if (queue_->try_push(*held_) == ChannelQueue::Push::kFull) return false;
    held_.reset();
  }
  if (queue_->try_push(message) != ChannelQueue::Push::kFull) return true;
  held_ = std::move(message);
  return false;
}

ActorChannel::ReadState ActorChannel::read_data(const SessionIo& io) {
  if (held_) {
    if (queue_->try_push(*held_) == ChannelQueue::Push::kFull) return ReadState::kBlocked;
    held_.reset();
  }
  std::vector<char>& buffer = io.read_buffer;
  for (int stream = 0; stream < 2; ++stream) {
    for (int round = 0; round < kReadRounds; ++round) {
      const int n = ssh_channel_read_nonblocking(handle_, buffer.data(),
                                                 static_cast<std::uint32_t>(buffer.size()), stream);
      if (n <= 0) break;  // empty, end of file, or an error the loop notices as a lost transport
      ChannelMessage message{
          stream == 0 ? ChannelMessage::Kind::kData : ChannelMessage::Kind::kExtendedData,
          std::string(buffer.data(), static_cast<std::size_t>(n)),
          0,
          {}};
      if (!deliver(std::move(message))) return ReadState::kBlocked;
    }
  }
  // ssh_channel_poll may itself take in packets: data for the other stream, or the last
  // data, EOF and CLOSE of a command all at once. Empty counts only when no packet came in
  // while looking.
  const std::uint64_t packets_before = io.counter.in_packets;
  const bool empty = ssh_channel_poll(handle_, 0) <= 0 && ssh_channel_poll(handle_, 1) <= 0;
  if (!empty || io.counter.in_packets != packets_before) return ReadState::kMore;
  return ReadState::kDrained;
}

void ActorChannel::advance_requests(const SessionIo& io) {
  while (!requests_.empty() && handle_ != nullptr) {
    PendingRequest& pending = requests_.front();
    const ChannelRequest& request = pending.request;
    int rc = SSH_ERROR;
    switch (request.kind) {
      case ChannelRequest::Kind::kExec:
        rc = ssh_channel_request_exec(handle_, request.text.c_str());
        break;
      case ChannelRequest::Kind::kPty:
        rc =
            ssh_channel_request_pty_size(handle_, request.text.c_str(), request.cols, request.rows);
        break;
      case ChannelRequest::Kind::kShell:
        rc = ssh_channel_request_shell(handle_);
        break;
      case ChannelRequest::Kind::kWindowChange:
        rc = ssh_channel_change_pty_size(handle_, request.cols, request.rows);
        break;
      case ChannelRequest::Kind::kAuthAgent:
        // libssh sends it without asking for a reply: done once it went out.
        rc = ssh_channel_request_auth_agent(handle_);
        break;
      case ChannelRequest::Kind::kSubsystem:
        // Asked with want-reply, but only the sending counts: libssh answers SSH_AGAIN once
        // the request is out, or the server's refusal when it came in meanwhile, which
        // leaves the channel open. A server that refuses the subsystem shows it by not
        // speaking the subsystem's protocol.
        rc = ssh_channel_request_subsystem(handle_, request.text.c_str());
        if (rc == SSH_AGAIN || (rc == SSH_ERROR && ssh_channel_is_open(handle_) != 0 &&
                                ssh_is_connected(ssh_channel_get_session(handle_)) != 0)) {
          rc = SSH_OK;
        }
        break;
    }
    if (rc == SSH_AGAIN) return;  // one request at a time: the rest wait for its answer
    if (rc == SSH_OK) {
      pending.done->complete({});
    } else {
      pending.done->complete(unexpected(io.error()));
    }
    requests_.pop_front();
  }
}

void ActorChannel::advance_writes(const SessionIo& io) {
  while (!writes_.empty() && handle_ != nullptr) {
    if (io.write_pending()) return;
    PendingWrite& pending = writes_.front();
    if (pending.eof) {
      if (ssh_channel_send_eof(handle_) == SSH_ERROR) {
        pending.done->complete(unexpected(io.error()));
      } else {
        pending.done->complete({});
      }
      writes_.pop_front();
      continue;
    }
    const std::size_t left = pending.bytes.size() - pending.offset;
    const std::size_t window = ssh_channel_window_size(handle_);
    const std::size_t n = std::min({left, window, kWriteChunk});
    if (n == 0 && left != 0) return;  // the server's window is shut; looked at every turn
    if (n > 0) {
      const int written = ssh_channel_write(handle_, pending.bytes.data() + pending.offset,
                                            static_cast<std::uint32_t>(n));
      if (written < 0) {
        pending.done->complete(unexpected(io.error()));
        writes_.pop_front();
        continue;
      }
      pending.offset += static_cast<std::size_t>(written);
    }
    if (pending.offset < pending.bytes.size()) continue;
    pending.done->complete({});
    writes_.pop_front();
  }
}

}  // namespace ombrel::ssh
