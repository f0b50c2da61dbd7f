/*
 * Keeps one process-wide count of live plugin threads: each Token raises it under the mutex, its
 * destructor lowers it, and reaching zero wakes wait_idle.
 */
#include "plugins/extension_threads.hpp"

namespace ombrel::plugins {
namespace {

struct Count {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
};

Count& count() {
  // Never destroyed: detached threads may end after static destruction has begun.
  static Count* instance = new Count;
  return *instance;
}

}  // namespace

ExtensionThreads::Token::Token() {
  std::lock_guard lock(count().mutex);
  ++count().running;
}

ExtensionThreads::Token::~Token() {
  Count& c = count();
  std::lock_guard lock(c.mutex);
  if (--c.running == 0) c.idle.notify_all();
}

bool ExtensionThreads::wait_idle(std::chrono::milliseconds limit) {
  Count& c = count();
  std::unique_lock lock(c.mutex);
  // The predicate covers spurious wakeups and returns at once when no thread is counted.
  return c.idle.wait_for(lock, limit, [&] { return c.running == 0; });
}

}  // namespace ombrel::plugins
