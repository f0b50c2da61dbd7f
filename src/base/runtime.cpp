/*
 * Builds the runtime. A work guard keeps the io_context's workers running with no work queued, and
 * a RuntimeLink service records the owning Runtime so that of() can map an executor back to it.
 * The worker threads then run the context. shutdown releases the guard, stops both pools and joins
 * their threads only once.
 */
#include "base/runtime.hpp"

#include <algorithm>

#include "base/crypto_lifetime.hpp"

namespace ombrel {
namespace {

// Ties an io_context to the Runtime that owns it, so Runtime::of can find it.
class RuntimeLink final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit RuntimeLink(asio::execution_context& context) : RuntimeLink(context, nullptr) {}
  RuntimeLink(asio::execution_context& context, Runtime* runtime)
      : asio::execution_context::service(context), runtime_(runtime) {}
  Runtime* runtime() const { return runtime_; }

 private:
  // Nothing to release: the link holds only a plain pointer.
  void shutdown() override {}
  Runtime* runtime_;
};

unsigned worker_count(const RuntimeOptions& options) {
  if (options.worker_threads != 0) return options.worker_threads;
  // hardware_concurrency may report 0 or 1; the floor keeps at least two workers.
  return std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : guard_(asio::make_work_guard(io_)), blocking_(std::max(1u, options.blocking_threads)) {
  // Every program makes its runtime before its first session.
  keep_crypto_until_exit();
  asio::make_service<RuntimeLink>(io_, this);
  const unsigned count = worker_count(options);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() { shutdown(); }

Runtime* Runtime::of(const asio::any_io_executor& executor) {
  auto& context = asio::query(executor, asio::execution::context);
  // has_service is checked first because use_service would create a link with a null runtime in a
  // foreign context.
  if (!asio::has_service<RuntimeLink>(context)) return nullptr;
  return asio::use_service<RuntimeLink>(context).runtime();
}

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  guard_.reset();
  io_.stop();
  blocking_.stop();
  for (auto& worker : workers_) worker.join();
  blocking_.join();
}

}  // namespace ombrel
