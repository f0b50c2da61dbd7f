#include "plugins/reply_slot.hpp"

namespace ombrel::plugins {

void ReplySlot::fulfil(Json reply) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || value_) return;
    value_ = std::move(reply);
  }
  changed_.notify_all();
}

void ReplySlot::close() {
  {
    std::lock_guard lock(mutex_);
    if (value_) return;
    closed_ = true;
  }
  changed_.notify_all();
}

ReplyWait ReplySlot::wait(std::chrono::milliseconds limit, Json& out) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [&] { return closed_ || value_.has_value(); })) {
    return ReplyWait::kTimedOut;
  }
  if (!value_) return ReplyWait::kClosed;
  out = *value_;
  return ReplyWait::kReplied;
}

}  // namespace ombrel::plugins
