/*
 * Runs one shell channel as a single coroutine on its own strand: begin starts the output pump and
 * sends the launcher, serve loops until something ends the channel, and finish drains and tears
 * down. Each turn of serve takes queued commands, retries a held chunk, and reads up to 16 channel
 * messages. Answers from the session's thread come back to the strand through on_strand, so the
 * strand-only fields need no lock, while the record's backlog is touched only under backend_mutex.
 * The command queue, the output pump and the channel all wake the same StrandWakeup. When the
 * output pump reports full, the chunk is held and reading stops until it goes through.
 */
#include "ssh/shell/shell_channel_pump.hpp"

#include <atomic>
#include <cstdio>
#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>

#include "ssh/actor/actor_core.hpp"
#include "ssh/actor/strand_wakeup.hpp"
#include "terminal/output_pump.hpp"
#include "terminal/recorder.hpp"
#include "terminal/utf8_stream_decoder.hpp"

namespace ombrel::ssh {
namespace {

using terminal::OutputChunk;
using terminal::OutputPump;

// Messages read per turn before commands are looked at again.
constexpr int kMessagesPerTurn = 16;

// Each completion handler that needs the pump captures shared_from_this, and run holds `self`, so
// the pump lives until its last answer has been handled.
class ShellPump final : public std::enable_shared_from_this<ShellPump> {
 public:
  ShellPump(AppHandle& app, std::shared_ptr<ShellChannel> record, OwnedChannel channel,
            std::shared_ptr<ShellCommandQueue> commands, std::string launch_command,
            AgentForwardLease agent_lease)
      : app_(app),
        record_(std::move(record)),
        channel_(std::in_place, std::move(channel)),
        commands_(std::move(commands)),
        launch_command_(std::move(launch_command)),
        agent_lease_(std::move(agent_lease)),
        strand_(asio::make_strand(app.runtime().executor())),
        wakeup_(std::make_shared<StrandWakeup>(strand_)) {}

  void start() {
    // An exception escaping the task is rethrown from the completion handler instead of being
    // ignored.
    asio::co_spawn(strand_, run(shared_from_this()), [](std::exception_ptr error) {
      if (error) std::rethrow_exception(error);
    });
  }

 private:
  const std::string& id() const { return record_->id(); }
  SshChannel& channel() { return channel_->channel(); }

  // The same waker is handed to every source, so any of them can end the wait in serve.
  std::function<void()> waker() { return wakeup_->waker(); }
  asio::awaitable<void> wait() { return wakeup_->wait(); }

  // A completion for the session's thread whose answer runs `handler` on the pump's strand.
  template <class Handler>
  CompletionPtr<Result<void>> on_strand(Handler handler) {
    return answer_on_strand(strand_, std::move(handler));
  }

  // ---- the task ----
  static asio::awaitable<void> run(std::shared_ptr<ShellPump> self) {
    // begin, serve and finish run in this order, and finish runs once, whatever made serve return.
    self->begin();
    const std::int32_t code = co_await self->serve();
    co_await self->finish(code);
  }

  void begin() {
    std::shared_ptr<terminal::OutputSubscription> subscription;
    {
      std::lock_guard lock(record_->backend_mutex());
      subscription = record_->backlog().subscription();
    }
    output_ = terminal::start_output_pump(app_, "sshch://" + id() + "/chunk", subscription);
    // Requests of one channel are answered in order, so this answer is the launcher's.
    auto answered = [self = shared_from_this()](Result<void> result) {
      self->launch_answered(std::move(result));
    };
    // The answer runs on the strand, where launch_answered may touch channel state without a lock.
    channel().start_exec(launch_command_, on_strand(std::move(answered)));
  }

  void launch_answered(Result<void> result) {
    // Success needs nothing; once finish has set ended_, the channel is gone, so no fallback shell
    // may be requested.
    if (result || ended_) return;
    // The server refused the launcher: the remote login shell, without integration.
    auto shell_answered = [](Result<void> shell) {
      if (!shell) std::fprintf(stderr, "request_shell failed: %s\n", shell.error().c_str());
    };
    // A refusal of the plain shell is only logged here.
    channel().start_shell(on_strand(std::move(shell_answered)));
  }

  asio::awaitable<std::int32_t> serve() {
    for (;;) {
      // Checked at the top of every turn, so a closed session ends the channel with -1 even while
      // commands or output keep arriving.
      if (record_->session()->closed.load()) co_return -1;
      bool busy = false;
      while (auto command = commands_->try_pop(waker())) {
        busy = true;
        // A closed queue and an explicit close request both end the channel with -1.
        if (command->status != Popped<ShellCommand>::Status::kItem) co_return -1;
        if (command->item.kind == ShellCommand::Kind::kClose) co_return -1;
        take_command(std::move(command->item));
      }
      // The held chunk is retried before anything new is read, so output cannot be reordered.
      if (held_) {
        // The output pump was full when this chunk came; the channel waits meanwhile.
        if (output_->try_send(*held_, waker()) != OutputPump::TrySend::kFull) {
          held_.reset();
          busy = true;
        }
      }
      // The cap of 16 lets commands be served between bursts of output; a chunk held during this
      // loop stops it at once.
      for (int n = 0; !held_ && n < kMessagesPerTurn; ++n) {
        std::optional<Received> received = channel().try_receive(waker());
        if (!received) break;
        busy = true;
        if (received->status != Received::Status::kItem) co_return -1;  // channel gone
        std::optional<std::int32_t> code = co_await take_message(std::move(received->item));
        if (code) co_return *code;
      }
      // The task sleeps only after a turn that did nothing; after any work it makes another pass,
      // so readiness signalled meanwhile is not lost.
      if (!busy) co_await wait();
    }
  }

  void take_command(ShellCommand command) {
    // The reply is taken out first because command.bytes is moved into start_write below.
    auto reply = std::move(command.reply);
    if (command.kind == ShellCommand::Kind::kResize) {
      auto answered = [reply](Result<void> result) {
        reply->complete(result ? Result<void>{}
                               : Result<void>(unexpected("ssh resize failed: " + result.error())));
      };
      // Resizes are not counted in pending_input_.
      channel().start_window_change(command.cols, command.rows, on_strand(std::move(answered)));
      return;
    }
    const std::size_t size = command.bytes.size();
    // With the 4 MiB limit (4194304 bytes), 3 MiB pending plus a 2 MiB write is refused, but any
    // write arriving with nothing pending is taken, even one of 6 MiB.
    if (pending_input_ > 0 && pending_input_ + size > kShellMaxPendingInput) {
      reply->complete(unexpected("ssh write failed: the remote side is not reading its input (" +
                                 std::to_string(pending_input_) + " bytes waiting)"));
      return;
    }
    pending_input_ += size;
    auto answered = [self = shared_from_this(), size, reply](Result<void> result) {
      // Decremented on success or failure alike, so a failed write frees its share of the limit.
      self->pending_input_ -= size;
      reply->complete(result ? Result<void>{}
                             : Result<void>(unexpected("ssh write failed: " + result.error())));
    };
    channel().start_write(std::move(command.bytes), on_strand(std::move(answered)));
  }

  // The exit code when the message ends the channel.
  asio::awaitable<std::optional<std::int32_t>> take_message(ChannelMessage message) {
    switch (message.kind) {
      case ChannelMessage::Kind::kData: {
        // The decoder keeps an incomplete UTF-8 sequence across messages and returns only whole
        // characters.
        std::string text = decoder_.decode(message.data);
        if (text.empty()) co_return std::nullopt;  // half a character; the rest comes later
        std::optional<OutputChunk> chunk = co_await append_and_record(std::move(text));
        // A null chunk means the backend has already exited, so nothing is sent.
        if (chunk && output_->try_send(*chunk, waker()) == OutputPump::TrySend::kFull) {
          held_ = std::move(chunk);
        }
        co_return std::nullopt;
      }
      case ChannelMessage::Kind::kExitStatus:
        // An exit status ends the channel at once, without waiting for the close that may follow
        // it.
        co_return static_cast<std::int32_t>(message.exit_status);
      case ChannelMessage::Kind::kClose:
        co_return -1;
      default:
        co_return std::nullopt;  // standard error, end of file, exit signal
    }
  }

  // Nothing once the backend has exited (close_ssh_channel may have recorded -1 already).
  asio::awaitable<std::optional<OutputChunk>> append_and_record(std::string text) {
    std::optional<OutputChunk> chunk;
    {
      std::lock_guard lock(record_->backend_mutex());
      chunk = record_->backlog().append(std::move(text));
    }
    // The recorder write is awaited before returning, so recordings receive chunks in seq order
    // before the output pump sees them.
    if (chunk && terminal::backend_has_recorders(id())) {
      auto write = terminal::spawn_recorder_write(app_.runtime(), id(), chunk->data, chunk->seq);
      co_await std::move(write);
    }
    co_return chunk;
  }

  // After the subscription was reset the output pump drains without waiting.
  asio::awaitable<void> send_to_output(OutputChunk chunk) {
    while (output_->try_send(chunk, waker()) == OutputPump::TrySend::kFull) co_await wait();
  }

  asio::awaitable<void> finish(std::int32_t code) {
    ended_ = true;
    // ended_ is set just before this, so a launcher answer arriving later does not touch the
    // channel that is gone.
    channel_.reset();  // the close goes out, then the permit comes back
    std::shared_ptr<terminal::OutputSubscription> subscription;
    {
      std::lock_guard lock(record_->backend_mutex());
      subscription = record_->backlog().subscription();
    }
    // Reset before the final sends, so send_to_output below cannot wait forever on a consumer that
    // has stopped acknowledging.
    subscription->reset();
    // The held chunk goes out before the decoder's remainder, keeping output in order.
    if (held_) {
      OutputChunk chunk = std::move(*held_);
      held_.reset();
      co_await send_to_output(std::move(chunk));
    }
    // Any bytes left in the decoder are flushed as the last chunk.
    if (std::string rest = decoder_.finish(); !rest.empty()) {
      if (std::optional<OutputChunk> chunk = co_await append_and_record(std::move(rest))) {
        co_await send_to_output(std::move(*chunk));
      }
    }
    {
      std::lock_guard lock(record_->backend_mutex());
      // The code is recorded before the output pump closes; a -1 already recorded by
      // close_ssh_channel is kept.
      record_->backlog().mark_exited(code);
    }
    // Waiting without blocking a thread: at shut-down the runtime may stop first.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    auto wake_me = waker();
    // The close callback may run off the strand, so it sets an atomic flag and then wakes the
    // task.
    output_->close([drained, wake_me] {
      drained->store(true);
      wake_me();
    });
    while (!drained->load()) co_await wait();
    // Emitted only after the drain, so the exit event follows the last chunk event; the emit
    // result is ignored.
    static_cast<void>(app_.emit("sshch://" + id() + "/exit", Json(code)));

    // Commands still queued are destroyed unanswered, and the queue refuses any later push.
    std::deque<ShellCommand> dropped = commands_->close();  // their senders read "reply dropped"
    dropped.clear();
    // Dropped after the queue is closed, so later writes fail at command_sender with "ssh channel
    // closed: <id>".
    record_->drop_command_sender();
    agent_lease_.release_agent_forward_lease();
    std::lock_guard lock(record_->backend_mutex());
    record_->backlog().mark_exited(-1);  // no effect: the code above is recorded
  }

  AppHandle& app_;
  const std::shared_ptr<ShellChannel> record_;
  std::optional<OwnedChannel> channel_;
  const std::shared_ptr<ShellCommandQueue> commands_;
  const std::string launch_command_;
  AgentForwardLease agent_lease_;  // held until the channel has ended
  TaskStrand strand_;
  const std::shared_ptr<StrandWakeup> wakeup_;

  // Strand-only state.
  bool ended_ = false;
  std::shared_ptr<OutputPump> output_;
  terminal::Utf8StreamDecoder decoder_;
  std::optional<OutputChunk> held_;
  // Bytes handed to start_write whose answer has not arrived yet.
  std::size_t pending_input_ = 0;
};

}  // namespace

// The only reference to the pump is handed to its task in start, so the local pointer can go out
// of scope.
void start_shell_channel_pump(AppHandle& app, std::shared_ptr<ShellChannel> record,
                              OwnedChannel channel, std::shared_ptr<ShellCommandQueue> commands,
                              std::string launch_command, AgentForwardLease agent_lease) {
  auto pump =
      std::make_shared<ShellPump>(app, std::move(record), std::move(channel), std::move(commands),
                                  std::move(launch_command), std::move(agent_lease));
  pump->start();
}

}  // namespace ombrel::ssh
