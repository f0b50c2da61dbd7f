#include "sync/root_scan.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/as_tuple.hpp"
#include "base/runtime.hpp"
#include "sync/scan_items.hpp"
#include "sync/sync_cancelled.hpp"
#include "transfers/remote_paths.hpp"

namespace ombrel::sync {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = std::shared_ptr<ItemOutcome>;  // null: a tick of the ticker
using OutcomeChannel = asio::experimental::concurrent_channel<void(asio::error_code, Outcome)>;

constexpr std::size_t kLocalWidth = 1;
constexpr std::size_t kRemoteWidth = 8;
constexpr std::chrono::milliseconds kTick{100};

// Ticks until the scan closes the channel; a tick that finds the channel full is dropped,
// since the scan is awake anyway.
asio::awaitable<void> tick(std::shared_ptr<OutcomeChannel> channel) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (channel->is_open()) {
    channel->try_send(asio::error_code{}, Outcome());
    timer.expires_after(kTick);
    co_await timer.async_wait(kAsTuple);
  }
}

asio::awaitable<void> run_item(std::shared_ptr<const ScanContext> context, ScanItem item,
                               std::shared_ptr<OutcomeChannel> channel) {
  Outcome result;
  if (context->session) {
    result = std::make_shared<ItemOutcome>(co_await examine_remote_item(context, std::move(item)));
  } else if (Runtime* runtime = Runtime::of(co_await asio::this_coro::executor)) {
    // Named: g++ 12 destroys a capturing lambda passed inside a co_await expression twice.
    auto examine = [context, item = std::move(item)]() mutable {
      return examine_local_item(*context, std::move(item));
    };
    result = std::make_shared<ItemOutcome>(co_await runtime->run_blocking(std::move(examine)));
  } else {
    result = std::make_shared<ItemOutcome>(examine_local_item(*context, std::move(item)));
  }
  // Fails once the scan has ended; the outcome is dropped with it.
  co_await channel->async_send(asio::error_code{}, std::move(result), kAsTuple);
}

AppError limit_error() { return parse_app_error(kScanLimitExceeded); }

// The walk's own state, touched only by the scan's coroutine.
class Walk {
 public:
  Walk(const ScanRequest& request, std::string_view side)
      : progress_(request.progress), side_(side) {}

  // The outcome of one finished item; an error ends the scan.
  Expected<void, AppError> take(ItemOutcome& done) {
    using Kind = ItemOutcome::Kind;
    if (done.kind == Kind::kFailed) return unexpected(std::move(done.error));
    report_if_due(done.path);
    switch (done.kind) {
      case Kind::kExcluded:
        result_.skipped.push_back(excluded_path_record(std::move(done.path)));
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

  ScanResult finish(bool remote) {
    if (progress_) emit_scan_progress(*progress_, side_, result_.inventory.size(), "");
    if (remote && result_.skipped.size() >= 2) {
      std::stable_sort(result_.skipped.begin(), result_.skipped.end(),
                       [](const PathResult& a, const PathResult& b) { return a.path < b.path; });
    }
    return std::move(result_);
  }

 private:
  void report_if_due(const std::string& path) {
    if (!progress_) return;
    const auto now = Clock::now();
    if (now - last_report_ < kTick) return;
    emit_scan_progress(*progress_, side_, result_.inventory.size(), path);
    last_report_ = now;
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
      if (!transfers::is_plain_file_name(child.path)) continue;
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
  ScanResult result_;
  std::vector<ScanItem> pending_;
  Clock::time_point last_report_;
};

// Closes the channel when the scan returns, which stops the ticker and turns away the
// outcomes of abandoned items.
struct ChannelCloser {
  std::shared_ptr<OutcomeChannel> channel;
  ~ChannelCloser() { channel->close(); }
};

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
  const std::size_t width = remote ? kRemoteWidth : kLocalWidth;
  auto context = std::make_shared<const ScanContext>(
      ScanContext{request.root, request.start, request.session, std::move(matcher), request.cancel,
                  &scan_slots()});
  const auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<OutcomeChannel>(executor, width + 1);
  ChannelCloser closer{channel};

  Walk walk(request, remote ? "remote" : "local");
  walk.pending().push_back(ScanItem{request.start, std::nullopt});
  walk.report_start(request.start);
  asio::co_spawn(executor, tick(channel), asio::detached);

  std::size_t in_flight = 0;
  while (true) {
    if (context->cancelled()) {
      co_return unexpected(sync_cancelled_error());
    }
    std::vector<ScanItem>& pending = walk.pending();
    while (in_flight < width && !pending.empty()) {
      ScanItem item = std::move(pending.back());
      pending.pop_back();
      asio::co_spawn(executor, run_item(context, std::move(item), channel), asio::detached);
      ++in_flight;
    }
    if (in_flight == 0) break;
    auto [error, done] = co_await channel->async_receive(kAsTuple);
    if (error) co_return unexpected(parse_app_error("scan stopped: " + error.message()));
    if (!done) continue;
    --in_flight;
    if (auto taken = walk.take(*done); !taken) co_return unexpected(std::move(taken).error());
  }
  co_return walk.finish(remote);
}

asio::awaitable<Expected<ScanResult, AppError>> scan_with_exclusions(
    std::vector<std::string> excludes, ScanRequest request) {
  auto matcher = build_exclusion_matcher(excludes);
  if (!matcher) co_return unexpected(std::move(matcher).error());
  auto shared = std::make_shared<const ExclusionMatcher>(std::move(*matcher));
  co_return co_await scan_sync_root(std::move(request), std::move(shared));
}

}  // namespace ombrel::sync
