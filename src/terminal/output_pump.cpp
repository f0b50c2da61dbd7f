#include "terminal/output_pump.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

namespace ombrel::terminal {
namespace {

using Clock = std::chrono::steady_clock;

class Pump final : public OutputPump, public std::enable_shared_from_this<Pump> {
 public:
  Pump(AppHandle& app, std::string event_name, std::shared_ptr<OutputSubscription> subscription,
       PumpLimits limits)
      : app_(app),
        event_name_(std::move(event_name)),
        subscription_(std::move(subscription)),
        limits_(limits),
        strand_(asio::make_strand(app.runtime().executor())),
        timer_(strand_) {}

  void start() {
    std::weak_ptr<Pump> weak = shared_from_this();
    // Whatever opened the window (mostly an acknowledgement, on the thread that received it)
    // sends the held batch on its way at once instead of waiting for the strand's turn.
    subscription_->set_notifier([weak] {
      if (auto self = weak.lock()) {
        self->emit_held_if_room();
        self->wake();
      }
    });
    asio::co_spawn(strand_, run(shared_from_this()), [](std::exception_ptr error) {
      if (error) std::rethrow_exception(error);
    });
  }

  bool send(OutputChunk chunk) override {
    bool wake_pump = false;
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return ended_ || queue_.size() < limits_.channel_capacity; });
      if (ended_) return false;
      queue_.push_back(std::move(chunk));
      wake_pump = std::exchange(pump_waits_for_data_, false);
    }
    if (wake_pump) wake();
    return true;
  }

  TrySend try_send(OutputChunk& chunk, std::function<void()> when_room) override {
    bool wake_pump = false;
    {
      std::lock_guard lock(mutex_);
      if (ended_) return TrySend::kEnded;
      if (queue_.size() >= limits_.channel_capacity) {
        if (when_room) room_callbacks_.push_back(std::move(when_room));
        return TrySend::kFull;
      }
      queue_.push_back(std::move(chunk));
      wake_pump = std::exchange(pump_waits_for_data_, false);
    }
    if (wake_pump) wake();
    return TrySend::kSent;
  }

  void close(std::function<void()> when_ended) override {
    bool wake_pump = false;
    bool ended = false;
    {
      std::lock_guard lock(mutex_);
      sender_closed_ = true;
      wake_pump = std::exchange(pump_waits_for_data_, false);
      ended = ended_;
      if (!ended) ended_callbacks_.push_back(std::move(when_ended));
    }
    if (wake_pump) wake();
    if (ended) when_ended();
  }

  void close_and_wait() override {
    bool wake_pump = false;
    {
      std::lock_guard lock(mutex_);
      sender_closed_ = true;
      wake_pump = std::exchange(pump_waits_for_data_, false);
    }
    if (wake_pump) wake();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return ended_; });
  }

 private:
  // The single stored wake-up: a signal given while the pump does not wait is kept for
  // its next wait. Everything below runs on the strand.
  void wake() {
    asio::post(strand_, [self = shared_from_this()] {
      if (self->waiting_) {
        self->timer_.cancel();
      } else {
        self->stored_signal_ = true;
      }
    });
  }

  asio::awaitable<void> wait_signal(std::optional<Clock::time_point> deadline) {
    if (std::exchange(stored_signal_, false)) co_return;
    waiting_ = true;
    timer_.expires_at(deadline ? *deadline : Clock::time_point::max());
    asio::error_code ignored;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    waiting_ = false;
  }

  enum class Take { kTook, kEmpty, kClosed };

  // Moves waiting chunks into the batch up to its bounds; frees room for the reader.
  Take take(std::vector<OutputChunk>& batch, std::size_t& batch_bytes) {
    std::vector<std::function<void()>> callbacks;
    Take result;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        if (sender_closed_) return Take::kClosed;
        pump_waits_for_data_ = true;
        return Take::kEmpty;
      }
      while (!queue_.empty() && batch_bytes < limits_.batch_max_bytes &&
             batch.size() < limits_.batch_max_chunks) {
        batch_bytes += queue_.front().data.size();
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      callbacks.swap(room_callbacks_);
      result = Take::kTook;
    }
    room_.notify_all();
    for (auto& callback : callbacks) callback();
    return result;
  }

  void finish() {
    std::vector<std::function<void()>> callbacks;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      callbacks.swap(room_callbacks_);
      for (auto& callback : ended_callbacks_) callbacks.push_back(std::move(callback));
      ended_callbacks_.clear();
    }
    room_.notify_all();
    finished_.notify_all();
    for (auto& callback : callbacks) callback();
  }

  // A collected batch with its event payload built, ready to go out.
  struct ReadyBatch {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes;  // (seq, bytes) per chunk
    Json payload;
  };

  static ReadyBatch prepare(const std::vector<OutputChunk>& batch) {
    ReadyBatch ready;
    ready.sizes.reserve(batch.size());
    for (const OutputChunk& chunk : batch) ready.sizes.emplace_back(chunk.seq, chunk.data.size());
    ready.payload = serialize_output_chunks(batch);
    return ready;
  }

  // Under emit_mutex_, so batches reach the sink in the order they were collected whichever
  // thread emits them. False when the emit failed.
  bool emit_locked(const ReadyBatch& ready) {
    subscription_->record_emitted(ready.sizes.data(), ready.sizes.size());
    return app_.emit(event_name_, ready.payload);
  }

  // Emits the batch when the window has room, else holds it until a change opens the window.
  void emit_or_hold(ReadyBatch ready) {
    bool failed = false;
    {
      std::lock_guard lock(emit_mutex_);
      if (!subscription_->may_emit()) {
        held_ = std::move(ready);
        return;
      }
      failed = !emit_locked(ready);
    }
    // Outside the lock: the reset notifies, and the notifier takes the lock.
    if (failed) subscription_->reset();
  }

  // Any thread.
  void emit_held_if_room() {
    bool failed = false;
    {
      std::lock_guard lock(emit_mutex_);
      if (!held_ || !subscription_->may_emit()) return;
      failed = !emit_locked(*held_);
      held_.reset();
    }
    if (failed) subscription_->reset();
  }

  bool holds_batch() {
    std::lock_guard lock(emit_mutex_);
    return held_.has_value();
  }

  static asio::awaitable<void> run(std::shared_ptr<Pump> self) {
    std::vector<OutputChunk> batch;
    for (;;) {
      batch.clear();
      std::size_t batch_bytes = 0;
      // A batch starts with the first chunk that arrives.
      Take took;
      while ((took = self->take(batch, batch_bytes)) == Take::kEmpty) {
        co_await self->wait_signal(std::nullopt);
      }
      if (took == Take::kClosed) break;
      const auto deadline = Clock::now() + self->limits_.batch_window;
      while (batch_bytes < self->limits_.batch_max_bytes &&
             batch.size() < self->limits_.batch_max_chunks) {
        took = self->take(batch, batch_bytes);
        if (took == Take::kClosed) break;
        if (took == Take::kTook) continue;
        if (Clock::now() >= deadline) break;
        co_await self->wait_signal(deadline);
      }
      // Pacing: a subscribed consumer with a full window holds the batch back; the batch is
      // emitted by whoever finds room first, this strand or the notifier.
      self->emit_or_hold(prepare(batch));
      while (self->holds_batch()) {
        co_await self->wait_signal(std::nullopt);
        self->emit_held_if_room();
      }
    }
    self->subscription_->set_notifier(nullptr);
    self->finish();
  }

  AppHandle& app_;
  const std::string event_name_;
  const std::shared_ptr<OutputSubscription> subscription_;
  const PumpLimits limits_;
  asio::strand<asio::any_io_executor> strand_;

  // Strand-only state.
  asio::steady_timer timer_;
  bool waiting_ = false;
  bool stored_signal_ = false;

  // The batch held back by a full window; whoever emits takes emit_mutex_ first.
  std::mutex emit_mutex_;
  std::optional<ReadyBatch> held_;

  // The channel, shared with the reader.
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable finished_;
  std::deque<OutputChunk> queue_;
  std::vector<std::function<void()>> room_callbacks_;
  std::vector<std::function<void()>> ended_callbacks_;
  bool pump_waits_for_data_ = false;
  bool sender_closed_ = false;
  bool ended_ = false;
};

}  // namespace

std::shared_ptr<OutputPump> start_output_pump(AppHandle& app, std::string event_name,
                                              std::shared_ptr<OutputSubscription> subscription,
                                              PumpLimits limits) {
  auto pump = std::make_shared<Pump>(app, std::move(event_name), std::move(subscription), limits);
  pump->start();
  return pump;
}

}  // namespace ombrel::terminal
