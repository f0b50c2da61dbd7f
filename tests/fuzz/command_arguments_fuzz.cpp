// The dispatcher reading a call's arguments: the input is a request as the bridge and the
// headless driver read it (parse_request_envelope), dispatched to commands
// that read every argument kind of the command table (argument_kinds.hpp). Every request
// that names one of them gets exactly one reply, and that reply is JSON; no document the
// bounded parse lets through is deep enough to overflow the stack on its way.

#include <atomic>

#include "base/queue_main_thread.hpp"
#include "base/runtime.hpp"
#include "commands/dispatcher.hpp"
#include "commands/request_envelope.hpp"
#include "tests/fuzz/argument_kinds.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

class NoEvents final : public ombrel::EventSink {
 public:
  void deliver(std::string_view, const ombrel::Json&) override {}
};

struct Core {
  ombrel::Runtime runtime{ombrel::RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
  ombrel::QueueMainThread main_thread;
  NoEvents events;
  ombrel::AppHandle app{runtime, main_thread, events, ombrel::AppDirectories{}};
  ombrel::commands::Dispatcher dispatcher{app, ombrel::fuzz::argument_kind_table()};
  std::shared_ptr<const ombrel::CallingWebview> caller = std::make_shared<const ombrel::CallingWebview>(
      ombrel::CallingWebview{"main", "ombrel://app/", true});
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  static Core* core = new Core();
  auto request = commands::parse_request_envelope(fuzz::as_text(data, size));
  if (!request) return 0;

  commands::CommandCall call;
  call.name = std::move(request->cmd);
  call.payload = std::move(request->args);
  call.caller = core->caller;
  int replies = 0;
  std::string body;
  call.reply = commands::ReplyChannel([&](commands::Reply reply) {
    ++replies;
    body = std::move(reply.body);
  });
  const bool taken = core->dispatcher.dispatch(std::move(call));
  FUZZ_CHECK(replies == (taken ? 1 : 0));
  if (taken) FUZZ_CHECK(Json::accept(body));
  return 0;
}
