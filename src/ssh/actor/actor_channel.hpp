#pragma once

// A session channel on its actor's thread: its open, its requests one at a time, its writes
// within the server's window, and its reading into the queue of its one user. It is stepped
// only when it has work (channel_work.hpp).

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "base/app_error.hpp"
#include "ssh/actor/channel_queue.hpp"
#include "ssh/actor/channel_work.hpp"
#include "ssh/actor/completion.hpp"
#include "ssh/actor/session_io.hpp"
#include "ssh/actor/ssh_channel.hpp"

namespace ombrel::ssh {

class ActorCore;

struct ChannelRequest {
  enum class Kind { kExec, kPty, kShell, kWindowChange, kAuthAgent, kSubsystem };
  Kind kind = Kind::kExec;
  std::string text;  // command, terminal type or subsystem name
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

class ActorChannel {
 public:
  // `handle` is new; the first step sends the open, and `opening` is answered with the
  // user's handle once the server confirms it. Callbacks mark the channel in `work`.
  ActorChannel(std::uint64_t id, ssh_channel handle, std::shared_ptr<ChannelQueue> queue,
               ChannelWork& work, std::weak_ptr<ActorCore> owner,
               CompletionPtr<Result<SshChannel>> opening);
  ~ActorChannel();
  ActorChannel(const ActorChannel&) = delete;
  ActorChannel& operator=(const ActorChannel&) = delete;

  std::uint64_t id() const { return id_; }
  bool released() const { return handle_ == nullptr; }

  void add_request(ChannelRequest request, CompletionPtr<Result<void>> done);
  void add_write(std::string bytes, bool eof, CompletionPtr<Result<void>> done);
  // At once and without an answer; nothing while a request waits for its answer, as libssh
  // would send nothing then.
  void send_signal(const std::string& signal);
  StepOutcome step(const SessionIo& io);

  // Answers everything still waiting with `reason` and lets the reader see the end after
  // what is queued.
  void finish(std::string_view reason);
  // libssh keeps a freed channel until the server's CLOSE arrives and may still call its
  // callbacks; they point at this object, so they go first.
  void release(bool send_close);

 private:
  struct PendingRequest {
    ChannelRequest request;
    CompletionPtr<Result<void>> done;
  };
  struct PendingWrite {
    std::string bytes;
    std::size_t offset = 0;
    bool eof = false;
    CompletionPtr<Result<void>> done;
  };
  enum class ReadState { kDrained, kBlocked, kMore };

  bool advance_open(const SessionIo& io);
  void advance_requests(const SessionIo& io);
  void advance_writes(const SessionIo& io);
  ReadState read_data(const SessionIo& io);
  bool pass_end_facts();
  bool deliver(ChannelMessage message);
  // What to look at next when the channel has nothing to do at once.
  StepOutcome settled() const;

  static int on_data(ssh_session, ssh_channel, void*, std::uint32_t, int, void* self);
  static void on_exit_status(ssh_session, ssh_channel, int status, void* self);
  static void on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*,
                             const char*, void* self);
  static void on_eof(ssh_session, ssh_channel, void* self);
  static void on_close(ssh_session, ssh_channel, void* self);

  const std::uint64_t id_;
  ssh_channel handle_;
  ssh_channel_callbacks_struct callbacks_{};
  const std::shared_ptr<ChannelQueue> queue_;
  ChannelWork& work_;
  const std::weak_ptr<ActorCore> owner_;
  CompletionPtr<Result<SshChannel>> opening_;  // set until the server answers the open
  std::deque<PendingRequest> requests_;
  std::deque<PendingWrite> writes_;
  std::optional<ChannelMessage> held_;  // read, but the queue was full
  // Facts recorded by libssh's callbacks, passed on once the data before them is read.
  std::optional<std::uint32_t> exit_status_;
  std::optional<std::string> exit_signal_;
  bool remote_eof_ = false;
  bool remote_closed_ = false;
  bool status_passed_ = false;
  bool signal_passed_ = false;
  bool eof_passed_ = false;
};

}  // namespace ombrel::ssh
