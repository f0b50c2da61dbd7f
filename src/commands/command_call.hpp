#pragma once

// One command call as the bridge hands it to the dispatcher, and the one-shot channel
// that carries its reply back.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/calling_webview.hpp"
#include "base/json.hpp"

namespace ombrel::commands {

// A call's body when the page sent bytes instead of JSON; no command reads one.
struct RawBody {
  std::vector<std::uint8_t> bytes;
};

using Payload = std::variant<Json, RawBody>;

struct Reply {
  bool ok = false;
  // The JSON text of the success value, or of the error value (an AppError object or a
  // plain string); the bytes themselves when `binary` is set.
  std::string body;
  // A success that is raw bytes: the page receives an ArrayBuffer instead of a JSON value.
  bool binary = false;
};

// Carries exactly one reply, from any thread. A second reply is a broken invariant.
class ReplyChannel {
 public:
  using Sender = std::function<void(Reply)>;

  ReplyChannel() = default;
  explicit ReplyChannel(Sender sender) : state_(std::make_shared<State>()) {
    state_->sender = std::move(sender);
  }

  void send(Reply reply) const {
    if (!state_ || state_->used.exchange(true)) std::abort();
    state_->sender(std::move(reply));
  }
  bool used() const { return state_ && state_->used.load(); }

 private:
  struct State {
    Sender sender;
    std::atomic<bool> used{false};
  };
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  Payload payload = Json::object();
  std::shared_ptr<const CallingWebview> caller;
  ReplyChannel reply;
};

}  // namespace ombrel::commands
