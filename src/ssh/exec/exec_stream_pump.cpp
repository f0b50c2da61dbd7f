#include "ssh/exec/exec_stream_pump.hpp"

#include <deque>
#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>

#include "base/json.hpp"
#include "ssh/actor/strand_wakeup.hpp"
#include "ssh/remote_exec.hpp"
#include "terminal/utf8_stream_decoder.hpp"

namespace ombrel::ssh {
namespace {

// Messages read per turn before the commands are looked at again.
constexpr int kMessagesPerTurn = 16;

class ExecStreamPump final : public std::enable_shared_from_this<ExecStreamPump> {
 public:
  ExecStreamPump(AppHandle& app, std::string id, std::shared_ptr<SshSession> session,
                 std::shared_ptr<ExecStreamEntry> entry, std::shared_ptr<ExecStreamQueue> commands,
                 OwnedChannel channel)
      : app_(app),
        id_(std::move(id)),
        session_(std::move(session)),
        entry_(std::move(entry)),
        commands_(std::move(commands)),
        strand_(asio::make_strand(app.runtime().executor())),
        wakeup_(std::make_shared<StrandWakeup>(strand_)) {
    auto [taken, permit] = channel.take_parts();
    channel_.emplace(std::move(taken));
    permit_ = std::move(permit);
  }

  void start() {
    asio::co_spawn(strand_, run(shared_from_this()), [](std::exception_ptr error) {
      if (error) std::rethrow_exception(error);
    });
  }

 private:
  static asio::awaitable<void> run(std::shared_ptr<ExecStreamPump> self) {
    co_await self->serve();
    co_await self->finish();
  }

  asio::awaitable<void> serve() {
    for (;;) {
      bool busy = false;
      while (auto popped = commands_->try_pop(wakeup_->waker())) {
        busy = true;
        if (popped->status != Popped<ExecStreamCommand>::Status::kItem) co_return;
        if (popped->item.kind == ExecStreamCommand::Kind::kKill) {
          killed_ = true;
          co_return;
        }
        start_write(std::move(popped->item));
      }
      for (int n = 0; n < kMessagesPerTurn; ++n) {
        std::optional<Received> received = channel_->try_receive(wakeup_->waker());
        if (!received) break;
        busy = true;
        if (received->status != Received::Status::kItem) co_return;  // the channel is gone
        if (!take_message(std::move(received->item))) co_return;
      }
      if (!busy) co_await wakeup_->wait();
    }
  }

  // Hands the bytes to the session's thread without waiting for the server's window; the
  // answer comes back on the strand while the pump goes on.
  void start_write(ExecStreamCommand command) {
    CompletionPtr<Result<void>> reply = std::move(command.reply);
    const std::size_t size = command.bytes.size();
    if (pending_input_ > 0 && pending_input_ + size > kExecStreamMaxPendingInput) {
      reply->complete(
          unexpected("ssh exec stream write failed: the remote side is not reading its input (" +
                     std::to_string(pending_input_) + " bytes waiting)"));
      return;
    }
    pending_input_ += size;
    auto answered = [self = shared_from_this(), size, reply](Result<void> result) {
      self->pending_input_ -= size;
      if (result) {
        reply->complete({});
      } else {
        reply->complete(unexpected("ssh exec stream write failed: " + result.error()));
      }
    };
    channel_->start_write(std::move(command.bytes), answer_on_strand(strand_, std::move(answered)));
  }

  // False when the message ends the stream.
  bool take_message(ChannelMessage message) {
    switch (message.kind) {
      case ChannelMessage::Kind::kData:
        emit_chunk(stdout_.decode(message.data), "stdout");
        return true;
      case ChannelMessage::Kind::kExtendedData:
        emit_chunk(stderr_.decode(message.data), "stderr");
        return true;
      case ChannelMessage::Kind::kExitStatus:
        exit_status_ = static_cast<std::int32_t>(message.exit_status);  // a later one replaces it
        return true;
      case ChannelMessage::Kind::kExitSignal:
        exit_signal_ = std::move(message.signal);
        return true;
      case ChannelMessage::Kind::kClose:
        return false;
      default:
        return true;  // end of file
    }
  }

  // Half a character yields nothing; its rest comes with the next message.
  void emit_chunk(std::string text, const char* stream) {
    if (text.empty()) return;
    emit_exec_stream_chunk(app_, id_, seq_++, std::move(text), stream);
  }

  asio::awaitable<void> finish() {
    // Without a terminal the server leaves a killed stream's command running when only the
    // channel closes.
    if (killed_) channel_->send_signal(std::string(kAbandonedCommandSignal));
    channel_->close();  // in-flight input fails with the channel; the permit is returned last
    Json exit = Json::object();
    exit["code"] = nullptr;
    if (killed_) {
      exit["error"] = "killed";
    } else {
      emit_chunk(stdout_.finish(), "stdout");
      emit_chunk(stderr_.finish(), "stderr");
      if (exit_status_) {
        exit["code"] = *exit_status_;
        exit["error"] = nullptr;
      } else if (exit_signal_) {
        exit["error"] = std::string(kExecStreamSignalled) + *exit_signal_;
      } else {
        // One channel ending early says nothing of the session's other channels; only a
        // transport that is really gone closes it.
        co_await close_if_transport_dead(session_);
        exit["error"] = kExecStreamNoExitStatus;
      }
    }
    static_cast<void>(app_.emit("sshch://" + id_ + "/exit", exit));

    entry_->drop_sender();
    // Writers still queued read "reply dropped"; parked ones and later ones "closed".
    std::deque<ExecStreamCommand> dropped = commands_->close();
    dropped.clear();
    exec_stream_registry().remove(id_);
    channel_.reset();
    permit_.release();
  }

  AppHandle& app_;
  const std::string id_;
  const std::shared_ptr<SshSession> session_;
  const std::shared_ptr<ExecStreamEntry> entry_;
  const std::shared_ptr<ExecStreamQueue> commands_;
  TaskStrand strand_;
  const std::shared_ptr<StrandWakeup> wakeup_;
  std::optional<SshChannel> channel_;
  Permit permit_;

  // Strand-only state.
  terminal::Utf8StreamDecoder stdout_;
  terminal::Utf8StreamDecoder stderr_;
  std::uint64_t seq_ = 0;  // one sequence for both streams
  std::optional<std::int32_t> exit_status_;
  std::optional<std::string> exit_signal_;  // the name, without "SIG"
  bool killed_ = false;
  std::size_t pending_input_ = 0;
};

}  // namespace

void emit_exec_stream_chunk(AppHandle& app, const std::string& id, std::uint64_t seq,
                            std::string text, const char* stream) {
  Json chunk = Json::object();
  chunk["seq"] = seq;
  chunk["data"] = std::move(text);
  chunk["stream"] = stream;
  static_cast<void>(app.emit("sshch://" + id + "/chunk", chunk));
}

void start_exec_stream_pump(AppHandle& app, std::string id, std::shared_ptr<SshSession> session,
                            std::shared_ptr<ExecStreamEntry> entry,
                            std::shared_ptr<ExecStreamQueue> commands, OwnedChannel channel) {
  auto pump =
      std::make_shared<ExecStreamPump>(app, std::move(id), std::move(session), std::move(entry),
                                       std::move(commands), std::move(channel));
  pump->start();
}

}  // namespace ombrel::ssh
