/*
 * SshChannel is a handle that turns each operation into a command for the ActorCore's thread. Each
 * command captures only the channel id and its arguments by value, so the channel's state is
 * touched only on that thread. Awaitable requests go through core_->call, which supplies a
 * completion and resumes the coroutine with its Result. The start_ variants go through submit,
 * which answers a completion the caller supplies instead. Messages are read from the shared
 * ChannelQueue, not through the core. When core_ is null (moved from or closed), requests answer
 * kTransportClosed without reaching the session; receiving depends only on queue_, which close
 * leaves in place.
 */
#include "ssh/actor/ssh_channel.hpp"

#include "ssh/actor/actor_core.hpp"

namespace ombrel::ssh {
namespace {

// The single error every operation reports once the handle no longer reaches a session, so callers
// can compare it with kTransportClosed.
Result<void> closed_result() { return unexpected(std::string(kTransportClosed)); }

}  // namespace

SshChannel::SshChannel(std::shared_ptr<ActorCore> core, std::uint64_t id,
                       std::shared_ptr<ChannelQueue> queue)
    : core_(std::move(core)), id_(id), queue_(std::move(queue)) {}

// The handle's own channel is closed before the other's is taken over, so assigning over a live
// handle still ends its channel on the session's thread. Self-assignment is skipped because close
// would otherwise end the very channel being kept.
SshChannel& SshChannel::operator=(SshChannel&& other) noexcept {
  if (this != &other) {
    close();
    core_ = std::move(other.core_);
    id_ = other.id_;
    queue_ = std::move(other.queue_);
  }
  return *this;
}

// After a move or an explicit close, core_ is null and this only returns.
SshChannel::~SshChannel() { close(); }

void SshChannel::close(UniqueFunction<void()> after_sent) {
  // Moving core_ out first makes close idempotent: a second call, or the destructor after an
  // explicit close, finds core_ null and just runs after_sent at once.
  auto core = std::move(core_);
  if (!core) {
    if (after_sent) after_sent();
    return;
  }
  // When the actor has ended the command is dropped unrun, and with it `after_sent`'s
  // captures; run it here in that case.
  auto shared_after = std::make_shared<UniqueFunction<void()>>(std::move(after_sent));
  // The callback is shared between the queued command and this function, and whichever runs it
  // clears it afterwards, so neither path calls it a second time.
  const bool queued = core->submit_now([id = id_, shared_after](ActorCore& actor) {
    actor.channel_close(id);
    if (*shared_after) (*shared_after)();
    *shared_after = {};
  });
  // When the command was not queued, the callback runs here, so whatever it holds (the permit the
  // header mentions) is still let go although the session is gone.
  if (!queued && *shared_after) {
    (*shared_after)();
    *shared_after = {};
  }
}

void SshChannel::send_signal(std::string signal) {
  if (!core_) return;
  // The result of submit_now is discarded: a signal for an ended session is simply dropped, and
  // with a null core_ nothing is sent.
  static_cast<void>(core_->submit_now([id = id_, signal = std::move(signal)](ActorCore& actor) {
    actor.channel_signal(id, signal);
  }));
}

// Every request method follows one pattern: capture the id and arguments into a command, and let
// core_->call pass it the completion and resume here with the answer. The ChannelRequest is built
// as kind, text, then two numbers; pty and window change fill the numbers with cols and rows, and
// the other kinds pass 0.
asio::awaitable<Result<void>> SshChannel::request_exec(std::string command) {
  if (!core_) co_return closed_result();
  auto request = [id = id_, command = std::move(command)](ActorCore& core,
                                                          CompletionPtr<Result<void>> done) {
    core.channel_request(id, {ChannelRequest::Kind::kExec, command, 0, 0}, std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(request));
}

asio::awaitable<Result<void>> SshChannel::request_pty(std::string term, std::uint16_t cols,
                                                      std::uint16_t rows) {
  if (!core_) co_return closed_result();
  auto request = [id = id_, term = std::move(term), cols, rows](ActorCore& core,
                                                                CompletionPtr<Result<void>> done) {
    core.channel_request(id, {ChannelRequest::Kind::kPty, term, cols, rows}, std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(request));
}

asio::awaitable<Result<void>> SshChannel::request_shell() {
  if (!core_) co_return closed_result();
  auto request = [id = id_](ActorCore& core, CompletionPtr<Result<void>> done) {
    core.channel_request(id, {ChannelRequest::Kind::kShell, {}, 0, 0}, std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(request));
}

asio::awaitable<Result<void>> SshChannel::change_window(std::uint16_t cols, std::uint16_t rows) {
  if (!core_) co_return closed_result();
  auto request = [id = id_, cols, rows](ActorCore& core, CompletionPtr<Result<void>> done) {
    core.channel_request(id, {ChannelRequest::Kind::kWindowChange, {}, cols, rows},
                         std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(request));
}

asio::awaitable<Result<void>> SshChannel::request_agent_forwarding() {
  if (!core_) co_return closed_result();
  auto request = [id = id_](ActorCore& core, CompletionPtr<Result<void>> done) {
    core.channel_request(id, {ChannelRequest::Kind::kAuthAgent, {}, 0, 0}, std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(request));
}

asio::awaitable<Result<void>> SshChannel::request_subsystem(std::string name) {
  if (!core_) co_return closed_result();
  auto request = [id = id_, name = std::move(name)](ActorCore& core,
                                                    CompletionPtr<Result<void>> done) {
    core.channel_request(id, {ChannelRequest::Kind::kSubsystem, name, 0, 0}, std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(request));
}

asio::awaitable<Result<void>> SshChannel::write(std::string bytes) {
  if (!core_) co_return closed_result();
  auto request = [id = id_, bytes = std::move(bytes)](ActorCore& core,
                                                      CompletionPtr<Result<void>> done) mutable {
    core.channel_write(id, std::move(bytes), false, std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(request));
}

asio::awaitable<Result<void>> SshChannel::send_eof() {
  if (!core_) co_return closed_result();
  auto request = [id = id_](ActorCore& core, CompletionPtr<Result<void>> done) {
    core.channel_write(id, {}, true, std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(request));
}

// Unlike call, the caller owns the completion here, so submit answers it on every path: at once
// when core_ is null, through `operation` on the session's thread, or below with kTransportClosed
// when submit_now refuses the command.
void SshChannel::submit(UniqueFunction<void(ActorCore&, CompletionPtr<Result<void>>)> operation,
                        CompletionPtr<Result<void>> done) {
  if (!core_) {
    done->complete(closed_result());
    return;
  }
  // Shared so that a command the ended actor drops unrun still lets us answer here.
  auto answer = std::make_shared<CompletionPtr<Result<void>>>(std::move(done));
  auto command = [operation = std::move(operation), answer](ActorCore& core) mutable {
    operation(core, std::move(*answer));
  };
  // `*answer` is emptied only once the operation has taken the completion, so the refusal path
  // never answers one the operation already owns.
  if (!core_->submit_now(std::move(command)) && *answer) (*answer)->complete(closed_result());
}

// The same command as request_exec, answered through `done` by way of submit; the other start_
// variants mirror their awaitable requests in the same way.
void SshChannel::start_exec(std::string command, CompletionPtr<Result<void>> done) {
  submit(
      [id = id_, command = std::move(command)](ActorCore& core, CompletionPtr<Result<void>> d) {
        core.channel_request(id, {ChannelRequest::Kind::kExec, command, 0, 0}, std::move(d));
      },
      std::move(done));
}

void SshChannel::start_shell(CompletionPtr<Result<void>> done) {
  submit(
      [id = id_](ActorCore& core, CompletionPtr<Result<void>> d) {
        core.channel_request(id, {ChannelRequest::Kind::kShell, {}, 0, 0}, std::move(d));
      },
      std::move(done));
}

void SshChannel::start_window_change(std::uint16_t cols, std::uint16_t rows,
                                     CompletionPtr<Result<void>> done) {
  submit(
      [id = id_, cols, rows](ActorCore& core, CompletionPtr<Result<void>> d) {
        core.channel_request(id, {ChannelRequest::Kind::kWindowChange, {}, cols, rows},
                             std::move(d));
      },
      std::move(done));
}

void SshChannel::start_write(std::string bytes, CompletionPtr<Result<void>> done) {
  submit(
      [id = id_, bytes = std::move(bytes)](ActorCore& core, CompletionPtr<Result<void>> d) mutable {
        core.channel_write(id, std::move(bytes), false, std::move(d));
      },
      std::move(done));
}

std::optional<Received> SshChannel::try_receive(std::function<void()> when_ready) {
  // With no queue, a default Received comes back at once instead of nullopt, so the caller does
  // not wait for a when_ready that nothing would ever run.
  if (!queue_) return Received{};
  return queue_->try_pop(std::move(when_ready));
}

asio::awaitable<Received> SshChannel::receive(
    std::optional<std::chrono::steady_clock::time_point> deadline, std::stop_token stop) {
  // The deadline and stop token go straight to the queue's pop, which produces the time-out and
  // stopped results.
  if (!queue_) co_return Received{};
  co_return co_await queue_->pop(deadline, std::move(stop));
}

}  // namespace ombrel::ssh
