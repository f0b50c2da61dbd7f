// The actor's side of its channels: the commands that reach them, and the turn that steps
// the ones with work.

#include "ssh/actor/actor_core.hpp"

namespace ombrel::ssh {

// On failure the answer goes out at once and no id is taken, so ids count only channels that
// exist.
void ActorCore::open_channel(CompletionPtr<Result<SshChannel>> done) {
  ssh_channel handle = ssh_channel_new(session_);
  if (handle == nullptr) {
    done->complete(unexpected(session_error()));
    return;
  }
  const std::uint64_t id = next_channel_id_++;
  // The reader that makes room in a full queue marks the channel for the next turn.
  std::weak_ptr<Wakeup> wake = wake_;
  std::weak_ptr<ChannelWork> work = work_;
  // The callback runs on the reader's thread after the actor may have ended, so it holds weak
  // pointers and does nothing once either object is gone; marking comes before the signal so the
  // woken turn finds the id.
  auto queue = std::make_shared<ChannelQueue>(timings_.channel_queue_messages, [wake, work, id] {
    auto alive_work = work.lock();
    auto alive_wake = wake.lock();
    if (!alive_work || !alive_wake) return;
    alive_work->poke(id);
    alive_wake->signal();
  });
  auto channel = std::make_unique<ActorChannel>(id, handle, std::move(queue), *work_,
                                                weak_from_this(), std::move(done));
  channels_.emplace(id, std::move(channel));
  // The turn's step, right after this command, sends the open; later turns ask again until
  // the server answers.
  work_->mark(id);
}

// A missing or released channel answers at once instead of queueing the request, since nothing
// would ever step it.
void ActorCore::channel_request(std::uint64_t id, ChannelRequest request,
                                CompletionPtr<Result<void>> done) {
  auto found = channels_.find(id);
  if (found == channels_.end() || found->second->released()) {
    done->complete(unexpected(std::string("ssh channel closed")));
    return;
  }
  found->second->add_request(std::move(request), std::move(done));
}

void ActorCore::channel_write(std::uint64_t id, std::string bytes, bool eof,
                              CompletionPtr<Result<void>> done) {
  auto found = channels_.find(id);
  if (found == channels_.end() || found->second->released()) {
    done->complete(unexpected(std::string("ssh channel closed")));
    return;
  }
  found->second->add_write(std::move(bytes), eof, std::move(done));
}

// An unknown id is ignored: a signal has no answer to give.
void ActorCore::channel_signal(std::uint64_t id, const std::string& signal) {
  if (auto found = channels_.find(id); found != channels_.end()) found->second->send_signal(signal);
}

// The callbacks are detached and the close sent before anything is answered or destroyed, so
// libssh never calls into a freed object; finish() then answers what waited.
void ActorCore::channel_close(std::uint64_t id) {
  auto found = channels_.find(id);
  if (found == channels_.end()) return;
  ActorChannel& channel = *found->second;
  channel.release(true);
  channel.finish("ssh channel closed");
  channels_.erase(found);
}

// The ids come from take(), so channels marked during this turn wait for the next one; an id is
// looked up among channels first, then bridges, and may have vanished since it was marked.
void ActorCore::step_channels() {
  const SessionIo session_io = io();
  // Rebuilt each turn as the earliest deadline of bridges still opening: with deadlines in 5 s and
  // 3 s, the 3 s one wins.
  next_open_deadline_.reset();
  for (const std::uint64_t id : work_->take()) {
    if (auto channel = channels_.find(id); channel != channels_.end()) {
      const StepOutcome outcome = channel->second->step(session_io);
      if (outcome == StepOutcome::kFinished) {
        channels_.erase(channel);
      } else {
        // The outcome tells the work set when to look at this channel again.
        work_->record(id, outcome);
      }
      continue;
    }
    auto bridge = bridges_.find(id);
    if (bridge == bridges_.end()) continue;  // gone since it was marked
    const StepOutcome outcome = bridge->second->step(session_io);
    if (outcome == StepOutcome::kFinished) {
      bridge->second->release(ended_);
      bridges_.erase(bridge);
      continue;
    }
    work_->record(id, outcome);
    if (bridge->second->opening()) {
      const auto deadline = bridge->second->open_deadline();
      if (!next_open_deadline_ || deadline < *next_open_deadline_) next_open_deadline_ = deadline;
    }
  }
}

}  // namespace ombrel::ssh
