#include "base/runtime.hpp"

#include <algorithm>

namespace ombrel {
namespace {

unsigned worker_count(const RuntimeOptions& options) {
  if (options.worker_threads != 0) return options.worker_threads;
  return std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : guard_(asio::make_work_guard(io_)), blocking_(std::max(1u, options.blocking_threads)) {
  const unsigned count = worker_count(options);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() { shutdown(); }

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
