// Channels on the actor's thread: opening, requests, reading into their queues, writing
// within the window, closing.
#include <algorithm>

#include "ssh/actor/actor_core.hpp"

namespace ombrel::ssh {
namespace {

// Writes go out in pieces no larger than this, and only while libssh holds no unsent
// output: libssh writes its whole output buffer with one blocking send().
constexpr std::size_t kWriteChunk = 32 * 1024;

}  // namespace

void ActorCore::on_exit_status(ssh_session, ssh_channel, int status, void* self) {
  static_cast<Channel*>(self)->exit_status = static_cast<std::uint32_t>(status);
}

void ActorCore::on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*,
                               const char*, void* self) {
  static_cast<Channel*>(self)->exit_signal = signal != nullptr ? signal : "";
}

void ActorCore::on_eof(ssh_session, ssh_channel, void* self) {
  static_cast<Channel*>(self)->remote_eof = true;
}

void ActorCore::on_close(ssh_session, ssh_channel, void* self) {
  auto* channel = static_cast<Channel*>(self);
  channel->remote_eof = true;
  channel->remote_closed = true;
}

void ActorCore::open_channel(CompletionPtr<Result<SshChannel>> done) {
  auto channel = std::make_unique<Channel>();
  channel->id = next_channel_id_++;
  channel->handle = ssh_channel_new(session_);
  if (channel->handle == nullptr) {
    done->complete(unexpected(session_error()));
    return;
  }
  channel->callbacks.userdata = channel.get();
  channel->callbacks.channel_exit_status_function = &ActorCore::on_exit_status;
  channel->callbacks.channel_exit_signal_function = &ActorCore::on_exit_signal;
  channel->callbacks.channel_eof_function = &ActorCore::on_eof;
  channel->callbacks.channel_close_function = &ActorCore::on_close;
  ssh_callbacks_init(&channel->callbacks);
  ssh_set_channel_callbacks(channel->handle, &channel->callbacks);
  std::weak_ptr<Wakeup> wake = wake_;
  channel->queue = std::make_shared<ChannelQueue>(timings_.channel_queue_messages, [wake] {
    if (auto alive = wake.lock()) alive->signal();
  });
  channel->opening = std::move(done);
  const std::uint64_t id = channel->id;
  channels_.emplace(id, std::move(channel));
  // The first call sends the open; the loop calls again until the server answers.
  pump_channel(*channels_.at(id));
}

void ActorCore::channel_request(std::uint64_t id, ChannelRequest request,
                                CompletionPtr<Result<void>> done) {
  auto found = channels_.find(id);
  if (found == channels_.end() || found->second->handle == nullptr) {
    done->complete(unexpected(std::string("ssh channel closed")));
    return;
  }
  found->second->requests.push_back({std::move(request), std::move(done)});
  advance_requests(*found->second);
}

void ActorCore::channel_write(std::uint64_t id, std::string bytes, bool eof,
                              CompletionPtr<Result<void>> done) {
  auto found = channels_.find(id);
  if (found == channels_.end() || found->second->handle == nullptr) {
    done->complete(unexpected(std::string("ssh channel closed")));
    return;
  }
  found->second->writes.push_back({std::move(bytes), 0, eof, std::move(done)});
  advance_writes(*found->second);
}

// libssh keeps a freed channel until the server's CLOSE arrives and may still call its
// callbacks; they point at our record, which goes now.
void ActorCore::release_channel(Channel& channel, bool send_close) {
  if (channel.handle == nullptr) return;
  ssh_remove_channel_callbacks(channel.handle, &channel.callbacks);
  if (send_close) ssh_channel_close(channel.handle);  // EOF and CLOSE
  ssh_channel_free(channel.handle);
  channel.handle = nullptr;
}

void ActorCore::channel_close(std::uint64_t id) {
  auto found = channels_.find(id);
  if (found == channels_.end()) return;
  Channel& channel = *found->second;
  release_channel(channel, true);
  finish_channel(channel, "ssh channel closed");
  channels_.erase(found);
}

void ActorCore::finish_channel(Channel& channel, std::string_view reason) {
  const std::string text(reason);
  if (channel.opening) channel.opening->complete(unexpected(text));
  channel.opening.reset();
  for (auto& request : channel.requests) request.done->complete(unexpected(text));
  channel.requests.clear();
  for (auto& write : channel.writes) write.done->complete(unexpected(text));
  channel.writes.clear();
  if (channel.held) channel.queue->push_now(std::move(*channel.held));
  channel.held.reset();
  channel.queue->finish();
}

void ActorCore::pump_channels() {
  for (auto it = channels_.begin(); it != channels_.end();) {
    if (pump_channel(*it->second)) {
      ++it;
      continue;
    }
    it = channels_.erase(it);
  }
}

bool ActorCore::pump_channel(Channel& channel) {
  if (channel.handle == nullptr) return false;
  if (channel.opening) {
    const int rc = ssh_channel_open_session(channel.handle);
    if (rc == SSH_AGAIN) return true;
    if (rc != SSH_OK) {
      // Read the reason at once: the session keeps only the latest error.
      channel.opening->complete(unexpected(session_error()));
      channel.opening.reset();
      release_channel(channel, false);
      channel.queue->finish();
      return false;
    }
    channel.opening->complete(SshChannel(shared_from_this(), channel.id, channel.queue));
    channel.opening.reset();
  }
  advance_requests(channel);
  advance_writes(channel);
  switch (read_data(channel)) {
    case ReadState::kBlocked:
      return true;  // the reader is behind: try again when it pokes
    case ReadState::kMore:
      woken_ = true;  // buffered data left: poll without waiting and read on
      return true;
    case ReadState::kDrained:
      break;
  }

  // Everything read so far has been passed on; now the facts that followed it.
  if (!(channel.remote_eof || channel.remote_closed)) return true;
  if (channel.exit_status && !channel.status_passed) {
    if (!deliver(channel, {ChannelMessage::Kind::kExitStatus, {}, *channel.exit_status, {}}))
      return true;
    channel.status_passed = true;
  }
  if (channel.exit_signal && !channel.signal_passed) {
    if (!deliver(channel, {ChannelMessage::Kind::kExitSignal, {}, 0, *channel.exit_signal}))
      return true;
    channel.signal_passed = true;
  }
  if (!channel.eof_passed) {
    if (!deliver(channel, {ChannelMessage::Kind::kEof, {}, 0, {}})) return true;
    channel.eof_passed = true;
  }
  if (!channel.remote_closed) return true;
  if (!deliver(channel, {ChannelMessage::Kind::kClose, {}, 0, {}})) return true;
  // Answer the server's CLOSE with ours and forget the channel; its user sees the end.
  release_channel(channel, true);
  finish_channel(channel, "ssh channel closed");
  return false;
}

bool ActorCore::deliver(Channel& channel, ChannelMessage message) {
  if (channel.held) {
    if (channel.queue->try_push(*channel.held) == ChannelQueue::Push::kFull) return false;
    channel.held.reset();
  }
  if (channel.queue->try_push(message) != ChannelQueue::Push::kFull) return true;
  channel.held = std::move(message);
  return false;
}

ActorCore::ReadState ActorCore::read_data(Channel& channel) {
  if (channel.held) {
    if (channel.queue->try_push(*channel.held) == ChannelQueue::Push::kFull) {
      return ReadState::kBlocked;
    }
    channel.held.reset();
  }
  for (int stream = 0; stream < 2; ++stream) {
    // Bounded per turn, so one busy channel cannot starve the others or the commands.
    for (int round = 0; round < 16; ++round) {
      const int n =
          ssh_channel_read_nonblocking(channel.handle, read_buffer_.data(),
                                       static_cast<std::uint32_t>(read_buffer_.size()), stream);
      if (n <= 0) break;  // empty, end of file, or an error the loop notices as a lost transport
      ChannelMessage message{
          stream == 0 ? ChannelMessage::Kind::kData : ChannelMessage::Kind::kExtendedData,
          std::string(read_buffer_.data(), static_cast<std::size_t>(n)),
          0,
          {}};
      if (!deliver(channel, std::move(message))) return ReadState::kBlocked;
    }
  }
  // ssh_channel_poll may itself take in packets: data for the other stream, or the last
  // data, EOF and CLOSE of a command all at once. Empty counts only when no packet came in
  // while looking.
  const std::uint64_t packets_before = raw_counter_.in_packets;
  const bool empty =
      ssh_channel_poll(channel.handle, 0) <= 0 && ssh_channel_poll(channel.handle, 1) <= 0;
  if (!empty || raw_counter_.in_packets != packets_before) return ReadState::kMore;
  return ReadState::kDrained;
}

bool ActorCore::advance_requests(Channel& channel) {
  while (!channel.requests.empty() && channel.handle != nullptr && !channel.opening) {
    PendingRequest& pending = channel.requests.front();
    const ChannelRequest& request = pending.request;
    int rc = SSH_ERROR;
    switch (request.kind) {
      case ChannelRequest::Kind::kExec:
        rc = ssh_channel_request_exec(channel.handle, request.text.c_str());
        break;
      case ChannelRequest::Kind::kPty:
        rc = ssh_channel_request_pty_size(channel.handle, request.text.c_str(), request.cols,
                                          request.rows);
        break;
      case ChannelRequest::Kind::kShell:
        rc = ssh_channel_request_shell(channel.handle);
        break;
      case ChannelRequest::Kind::kWindowChange:
        rc = ssh_channel_change_pty_size(channel.handle, request.cols, request.rows);
        break;
      case ChannelRequest::Kind::kAuthAgent:
        // libssh sends it without asking for a reply: done once it went out.
        rc = ssh_channel_request_auth_agent(channel.handle);
        break;
    }
    if (rc == SSH_AGAIN) return false;  // one request at a time: the rest wait for its answer
    if (rc == SSH_OK) {
      pending.done->complete({});
    } else {
      pending.done->complete(unexpected(session_error()));
    }
    channel.requests.pop_front();
  }
  return true;
}

void ActorCore::advance_writes(Channel& channel) {
  while (!channel.writes.empty() && channel.handle != nullptr && !channel.opening) {
    if ((ssh_get_status(session_) & SSH_WRITE_PENDING) != 0) return;
    PendingWrite& pending = channel.writes.front();
    if (pending.eof) {
      if (ssh_channel_send_eof(channel.handle) == SSH_ERROR) {
        pending.done->complete(unexpected(session_error()));
      } else {
        pending.done->complete({});
      }
      channel.writes.pop_front();
      continue;
    }
    const std::size_t left = pending.bytes.size() - pending.offset;
    const std::size_t window = ssh_channel_window_size(channel.handle);
    const std::size_t n = std::min({left, window, kWriteChunk});
    if (n == 0 && left != 0) return;  // the server's window is shut; its adjust wakes the poll
    if (n > 0) {
      const int written = ssh_channel_write(channel.handle, pending.bytes.data() + pending.offset,
                                            static_cast<std::uint32_t>(n));
      if (written < 0) {
        pending.done->complete(unexpected(session_error()));
        channel.writes.pop_front();
        continue;
      }
      pending.offset += static_cast<std::size_t>(written);
    }
    if (pending.offset < pending.bytes.size()) continue;
    pending.done->complete({});
    channel.writes.pop_front();
  }
}

}  // namespace ombrel::ssh
