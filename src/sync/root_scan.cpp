#include "sync/root_scan.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/as_tuple.hpp"
#include "base/lossy_utf8.hpp"
#include "base/runtime.hpp"
#include "sync/scan_items.hpp"
#include "sync/sync_cancelled.hpp"

namespace ombrel::sync {
namespace {

using Clock = std::chrono::steady_clock;
// What wakes a scan: a finished remote item, or the end of a slice of the local walk. Null
// is a tick of the ticker.
template <class Message>
using WakeChannel =
    asio::experimental::concurrent_channel<void(asio::error_code, std::shared_ptr<Message>)>;
using SliceEnd = Expected<void, AppError>;

constexpr std::size_t kRemoteWidth = 8;
// Listed files examined in place between two yields of the worker.
constexpr std::size_t kInPlaceBatch = 512;
constexpr std::chrono::milliseconds kTick{100};
// The longest stretch of the local walk on the blocking pool before it reports back: short
// enough for a progress event at every tick, long enough that the trips cost nothing beside
// the entries read meanwhile.
constexpr std::chrono::milliseconds kLocalSlice{50};

// Ticks until the scan closes the channel; a tick that finds the channel full is dropped,
// since the scan is awake anyway.
template <class Message>
asio::awaitable<void> tick(std::shared_ptr<WakeChannel<Message>> channel) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (channel->is_open()) {
    channel->try_send(asio::error_code{}, std::shared_ptr<Message>());
    timer.expires_after(kTick);
    co_await timer.async_wait(kAsTuple);
  }
}

asio::awaitable<void> run_remote_item(std::shared_ptr<const ScanContext> context, ScanItem item,
                                      std::shared_ptr<WakeChannel<ItemOutcome>> channel) {
  auto result =
      std::make_shared<ItemOutcome>(co_await examine_remote_item(context, std::move(item)));
  // Fails once the scan has ended; the outcome is dropped with it.
  co_await channel->async_send(asio::error_code{}, std::move(result), kAsTuple);
}

AppError limit_error() { return parse_app_error(kScanLimitExceeded); }

// The walk's own state, touched by one thread at a time: the scan's coroutine, or the
// blocking pool's thread while it runs a slice of the local walk.
class Walk {
 public:
  Walk(const ScanRequest& request, bool remote)
      : progress_(request.progress), side_(remote ? "remote" : "local"), remote_(remote) {}

  // The outcome of one finished item; an error ends the scan. A remote walk reports its
  // progress here; a local one only notes it, for the scan to report between its slices.
  Expected<void, AppError> take(ItemOutcome& done) {
    using Kind = ItemOutcome::Kind;
    if (done.kind == Kind::kFailed) return unexpected(std::move(done.error));
    // Records and progress events are text: bytes that are not UTF-8 are shown escaped.
    if (done.fault != NameFault::kNone) done.path = escape_invalid_utf8(done.path);
    note_finished(done.path);
    if (remote_) report_if_due();
    switch (done.kind) {
      case Kind::kExcluded:
        result_.skipped.push_back(excluded_path_record(std::move(done.path)));
        return {};
      case Kind::kUnsyncable:
        result_.skipped.push_back(PathResult{std::move(done.path), std::nullopt, "skipped",
                                             std::string(name_fault_reason(done.fault))});
        return {};
      case Kind::kVanished:
      case Kind::kFailed:
        return {};
      case Kind::kListed:
        return take_listed(done);
    }
    return {};
  }

  std::vector<ScanItem>& pending() { return pending_; }

  void report_start(const std::string& start) {
    if (progress_) emit_scan_progress(*progress_, side_, 0, start);
    last_report_ = Clock::now();
  }

  // At most once per tick: the count before the last finished item's own entry, its path.
  void report_if_due() {
    if (!progress_ || !finished_since_report_) return;
    const auto now = Clock::now();
    if (now - last_report_ < kTick) return;
    emit_scan_progress(*progress_, side_, last_scanned_, last_path_);
    last_report_ = now;
    finished_since_report_ = false;
  }

  ScanResult finish() {
    if (progress_) emit_scan_progress(*progress_, side_, result_.inventory.size(), "");
    if (remote_ && result_.skipped.size() >= 2) {
      std::stable_sort(result_.skipped.begin(), result_.skipped.end(),
                       [](const PathResult& a, const PathResult& b) { return a.path < b.path; });
    }
    return std::move(result_);
  }

 private:
  void note_finished(const std::string& path) {
    if (!progress_) return;
    last_scanned_ = result_.inventory.size();
    last_path_.assign(path);
    finished_since_report_ = true;
  }

  Expected<void, AppError> take_listed(ItemOutcome& done) {
    const std::string& kind = done.identity.kind;
    if (kind == "symlink" || kind == "other") {
      if (done.path.empty()) return unexpected(parse_app_error(kRootNotRealDirectory));
      result_.inventory.insert_or_assign(done.path, done.identity);
      result_.skipped.push_back(
          PathResult{done.path, std::nullopt, "skipped", std::string(kUnsupportedEntry)});
      return within_limit();
    }
    if (done.path.empty() && kind != "dir") return unexpected(parse_app_error(kRootNotDirectory));
    for (ScanItem& child : done.children) {
      child.path = done.path.empty() ? std::move(child.path) : done.path + "/" + child.path;
      pending_.push_back(std::move(child));
    }
    if (!done.path.empty()) result_.inventory.insert_or_assign(done.path, done.identity);
    return within_limit();
  }

  Expected<void, AppError> within_limit() const {
    if (result_.inventory.size() > kMaxScanEntries) return unexpected(limit_error());
    return {};
  }

  std::optional<ScanProgressTarget> progress_;
  std::string_view side_;
  bool remote_ = false;
  ScanResult result_;
  std::vector<ScanItem> pending_;
  Clock::time_point last_report_;
  std::uint64_t last_scanned_ = 0;
  std::string last_path_;
  bool finished_since_report_ = false;
};

// Closes the channel when the scan returns, which stops the ticker and turns away the
// outcomes of abandoned items and slices.
template <class Message>
struct ChannelCloser {
  std::shared_ptr<WakeChannel<Message>> channel;
  ~ChannelCloser() { channel->close(); }
};

// Local items one after another in the walk's own order, until none is pending, one fails
// or the slice's time is up. Each item checks the cancel flag first.
SliceEnd walk_local_slice(const ScanContext& context, Walk& walk) {
  const auto until = Clock::now() + kLocalSlice;
  std::vector<ScanItem>& pending = walk.pending();
  while (!pending.empty() && Clock::now() < until) {
    ScanItem item = std::move(pending.back());
    pending.pop_back();
    ItemOutcome done = examine_local_item(context, std::move(item));
    if (auto taken = walk.take(done); !taken) return taken;
  }
  return {};
}

asio::awaitable<void> run_local_slice(std::shared_ptr<const ScanContext> context,
                                      std::shared_ptr<Walk> walk,
                                      std::shared_ptr<WakeChannel<SliceEnd>> channel) {
  std::shared_ptr<SliceEnd> end;
  if (Runtime* runtime = Runtime::of(co_await asio::this_coro::executor)) {
    // Named: g++ 12 destroys a capturing lambda passed inside a co_await expression twice.
    auto slice = [context, walk] { return walk_local_slice(*context, *walk); };
    end = std::make_shared<SliceEnd>(co_await runtime->run_blocking(std::move(slice)));
  } else {
    end = std::make_shared<SliceEnd>(walk_local_slice(*context, *walk));
  }
  // Fails once the scan has ended; the slice's end is dropped with it.
  co_await channel->async_send(asio::error_code{}, std::move(end), kAsTuple);
}

// Eight items at the server at once; every finished one is taken by the scan's coroutine.
asio::awaitable<Expected<ScanResult, AppError>> walk_remote(
    std::shared_ptr<const ScanContext> context, Walk& walk) {
  const auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<WakeChannel<ItemOutcome>>(executor, kRemoteWidth + 1);
  ChannelCloser<ItemOutcome> closer{channel};
  asio::co_spawn(executor, tick<ItemOutcome>(channel), asio::detached);

  std::size_t in_flight = 0;
  while (true) {
    if (context->cancelled()) co_return unexpected(sync_cancelled_error());
    std::vector<ScanItem>& pending = walk.pending();
    std::size_t in_place = 0;
    while (in_flight < kRemoteWidth && !pending.empty() && in_place < kInPlaceBatch) {
      ScanItem item = std::move(pending.back());
      pending.pop_back();
      // Most entries of a tree are files the listing described in full: a task and a
      // wake-up for each cost more than the whole listing of their folder.
      if (auto known = examine_listed_remote_file(*context, item)) {
        if (auto taken = walk.take(*known); !taken) co_return unexpected(std::move(taken).error());
        ++in_place;
        continue;
      }
      asio::co_spawn(executor, run_remote_item(context, std::move(item), channel), asio::detached);
      ++in_flight;
    }
    if (in_place == kInPlaceBatch) {
      // A folder of many files does not hold the worker from its other tasks.
      co_await asio::post(executor, asio::use_awaitable);
      continue;
    }
    if (in_flight == 0) break;
    auto [error, done] = co_await channel->async_receive(kAsTuple);
    if (error) co_return unexpected(parse_app_error("scan stopped: " + error.message()));
    if (!done) continue;
    --in_flight;
    if (auto taken = walk.take(*done); !taken) co_return unexpected(std::move(taken).error());
  }
  co_return walk.finish();
}

// One entry at a time, as the walk's order asks, but whole slices of the walk per trip to
// the blocking pool: a trip per entry cost several times what reading the entry does.
// Between slices the coroutine reports progress and, at every tick, looks at the cancel
// flag, so a cancel ends the scan even while a read is stuck; the slice is then abandoned.
asio::awaitable<Expected<ScanResult, AppError>> walk_local(
    std::shared_ptr<const ScanContext> context, std::shared_ptr<Walk> walk) {
  const auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<WakeChannel<SliceEnd>>(executor, 2);
  ChannelCloser<SliceEnd> closer{channel};
  asio::co_spawn(executor, tick<SliceEnd>(channel), asio::detached);

  bool in_flight = false;
  while (true) {
    if (context->cancelled()) co_return unexpected(sync_cancelled_error());
    if (!in_flight) {
      if (walk->pending().empty()) break;
      asio::co_spawn(executor, run_local_slice(context, walk, channel), asio::detached);
      in_flight = true;
    }
    auto [error, end] = co_await channel->async_receive(kAsTuple);
    if (error) co_return unexpected(parse_app_error("scan stopped: " + error.message()));
    if (!end) continue;
    in_flight = false;
    if (!*end) co_return unexpected(std::move(*end).error());
    walk->report_if_due();
  }
  co_return walk->finish();
}

}  // namespace

void emit_scan_progress(const ScanProgressTarget& target, std::string_view side,
                        std::uint64_t scanned, std::string_view path) {
  if (target.app == nullptr) return;
  Json payload = Json::object();
  payload["phase"] = "scan";
  payload["opId"] = target.op_id;
  payload["side"] = side;
  payload["scanned"] = scanned;
  payload["path"] = path;
  static_cast<void>(target.app->emit(kScanProgressEvent, payload));
}

asio::awaitable<Expected<ScanResult, AppError>> scan_sync_root(
    ScanRequest request, std::shared_ptr<const ExclusionMatcher> matcher) {
  const bool remote = request.session != nullptr;
  auto context = std::make_shared<const ScanContext>(
      ScanContext{request.root, request.start, request.session, std::move(matcher), request.cancel,
                  &scan_slots()});
  auto walk = std::make_shared<Walk>(request, remote);
  walk->pending().push_back(ScanItem{request.start, std::nullopt});
  walk->report_start(request.start);
  if (remote) co_return co_await walk_remote(std::move(context), *walk);
  co_return co_await walk_local(std::move(context), std::move(walk));
}

asio::awaitable<Expected<ScanResult, AppError>> scan_with_exclusions(
    std::vector<std::string> excludes, ScanRequest request) {
  auto matcher = build_exclusion_matcher(excludes);
  if (!matcher) co_return unexpected(std::move(matcher).error());
  auto shared = std::make_shared<const ExclusionMatcher>(std::move(*matcher));
  co_return co_await scan_sync_root(std::move(request), std::move(shared));
}

}  // namespace ombrel::sync
