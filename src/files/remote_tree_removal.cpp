/*
 * Removes a remote tree depth-first over one client. Each path is first sent a REMOVE; only when
 * that is refused is the path listed, its children removed with up to kChildrenRemovedAtOnce
 * running at once, and the directory then sent an RMDIR. One Removal, shared by reference with
 * every branch, carries the client, the gates that every request and listing waits on, and an
 * optional RemovalProgress. A tracked removal turns any branch's failure into a stop request on
 * the shared cancel flag. A refused RMDIR has a report of what the directory still holds added to
 * its text.
 */
#include "files/remote_tree_removal.hpp"

#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "files/bounded_tasks.hpp"
#include "files/remote_removal_gates.hpp"
#include "sftp/file_entry.hpp"
#include "sftp/listing_name.hpp"
#include "sftp/remote_listing.hpp"
#include "sftp/sftp_requests.hpp"
#include "sftp/sftp_session.hpp"

namespace ombrel::files {
namespace {

constexpr std::size_t kReportedItems = 12;
// Entries at depth 0, 1 and 2 are reported; directories found at depth 2 are not opened.
constexpr int kReportedDepth = 2;  // the directory's entries, their children, grandchildren

Unexpected<std::string> cancelled() { return unexpected(std::string(kCancelledText)); }

// Each Removal is created in the coroutine of a public entry point that awaits the whole walk, so
// the references every branch holds to it stay valid until the walk ends.
struct Removal {
  sftp::SftpClient& client;
  RemovalGates gates;
  RemovalProgress* progress;  // null for a plain removal

  // A plain removal has no flag, so it never reports a stop.
  bool stopped() const { return progress != nullptr && progress->cancel.stop_requested(); }

  // A tracked removal's cancel also ends a listing between two of its replies: a folder the
  // server never finishes listing must not outlast it.
  sftp::ListingStop listing_stop() const {
    if (progress == nullptr) return nullptr;
    return sftp::stop_on_cancel(progress->cancel, kCancelledText);
  }

  void count(const std::string& path) {
    if (progress == nullptr) return;
    progress->completed.fetch_add(1);
    // completed is incremented before the callback runs, so on_removed sees a count that already
    // includes `path`.
    if (progress->on_removed) progress->on_removed(path);
  }
};

// The failure a directory ends with. The first one is kept, except that a real failure
// replaces a "cancelled" that a branch stopped by it happened to report first: the user
// learns why the removal stopped, not that it did.
class FirstFailure {
 public:
  void offer(std::string error) {
    std::lock_guard lock(mutex_);
    // For example, "cancelled" followed by "readdir x failed: ..." keeps the readdir text, while a
    // later third failure replaces neither.
    if (!error_ || (*error_ == kCancelledText && error != kCancelledText)) {
      error_ = std::move(error);
    }
  }
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> error_;
};

asio::awaitable<Result<std::vector<sftp::NameEntry>>> gated_read_dir(Removal& removal,
                                                                     const std::string& path) {
  // Both permits are held until the whole listing has been read.
  RemovalGates::Listing held = co_await removal.gates.listing();
  const sftp::ListingStop listing_stop = removal.listing_stop();
  co_return co_await sftp::read_whole_remote_dir(removal.client, path, listing_stop);
}

std::string_view kind_word(std::optional<std::uint32_t> permissions) {
  if (!permissions) return "other";
  // The file-type bits of the mode pick the word; permissions that are missing or of an unknown
  // type give "other".
  switch (*permissions & sftp::kFileTypeMask) {
    case sftp::kTypeFifo:
      return "fifo";
    case sftp::kTypeCharDevice:
      return "chr";
    case sftp::kTypeDirectory:
      return "dir";
    case sftp::kTypeBlockDevice:
      return "blk";
    case sftp::kTypeRegular:
      return "file";
    case sftp::kTypeSymlink:
      return "symlink";
    case sftp::kTypeSocket:
      return "sock";
    default:
      return "other";
  }
}

// What a directory whose RMDIR was refused still holds, three levels deep.
asio::awaitable<std::string> contents_report(Removal& removal, const std::string& path) {
  std::vector<std::string> shown;
  std::size_t count = 0;
  auto record = [&](std::string item) {
    if (shown.size() < kReportedItems) shown.push_back(std::move(item));
    ++count;
  };
  // An explicit stack of (directory, depth) pairs; a directory that cannot be read is itself
  // recorded as an item, and the walk goes on.
  std::vector<std::pair<std::string, int>> stack{{path, 0}};
  while (!stack.empty()) {
    auto [directory, depth] = std::move(stack.back());
    stack.pop_back();
    auto names = co_await gated_read_dir(removal, directory);
    if (!names) {
      record("<unreadable " + directory + ">(" + names.error() + ")");
      continue;
    }
    std::vector<std::string> below;
    for (const sftp::NameEntry& name : *names) {
      if (sftp::judge_listed_name(name.filename) != sftp::ListedName::kChild) continue;
      const std::string_view kind = kind_word(name.attributes.permissions_if_known());
      record(name.filename + "(" + std::string(kind) + ")");
      // Only directories above kReportedDepth are queued, which caps the walk at three levels.
      if (kind == "dir" && depth < kReportedDepth) below.push_back(directory + "/" + name.filename);
    }
    // The subdirectories are pushed in reverse, so they are popped and reported in the order the
    // listing gave.
    for (auto it = below.rbegin(); it != below.rend(); ++it) stack.emplace_back(*it, depth + 1);
  }
  // An empty string adds nothing to the rmdir error.
  if (count == 0) co_return std::string();
  std::string report = "; directory still contains: ";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) report += ", ";
    report += shown[i];
  }
  // For example, 15 items show the first 12 followed by " and 3 more".
  if (count > kReportedItems) report += " and " + std::to_string(count - kReportedItems) + " more";
  co_return report;
}

asio::awaitable<Result<void>> remove_empty_dir(Removal& removal, const std::string& path) {
  Result<void> removed;
  {
    std::optional<ssh::Permit> slot = co_await removal.gates.request();
    removed = co_await sftp::remote_rmdir(removal.client, path);
  }
  if (removed) co_return removed;
  std::string text = sftp::describe_sftp_failure("rmdir", path, removed.error());
  text += co_await contents_report(removal, path);
  co_return unexpected(std::move(text));
}

// REMOVE, and when refused the directory's entries.
struct StepOutcome {
  bool removed = false;
  std::vector<std::string> children;
};

asio::awaitable<Result<StepOutcome>> removal_step(Removal& removal, const std::string& path) {
  Result<void> removed;
  {
    std::optional<ssh::Permit> slot = co_await removal.gates.request();
    removed = co_await sftp::remote_remove(removal.client, path);
  }
  StepOutcome outcome;
  if (removed) {
    outcome.removed = true;
    co_return outcome;
  }
  {
    RemovalGates::Listing held = co_await removal.gates.listing();
    const sftp::ListingStop listing_stop = removal.listing_stop();
    auto entries = co_await sftp::list_remote_directory(removal.client, path, listing_stop);
    if (!entries) {
      // A listing that failed after a stop answers "cancelled" rather than the error the stop
      // caused.
      if (removal.stopped()) co_return cancelled();
      co_return unexpected(sftp::describe_sftp_failure("readdir", path, entries.error()));
    }
    outcome.children.reserve(entries->size());
    for (sftp::FileEntry& entry : *entries) outcome.children.push_back(std::move(entry.path));
  }
  co_return outcome;
}

asio::awaitable<Result<void>> remove_branch(Removal& removal, std::string path);

asio::awaitable<void> remove_child(Removal& removal, FirstFailure& failure, std::string path) {
  // A child is skipped once a sibling has failed or a stop was requested. In a plain removal, only
  // the siblings not yet started are skipped.
  if (failure.get() || removal.stopped()) co_return;
  auto removed = co_await remove_branch(removal, std::move(path));
  if (removed) co_return;
  failure.offer(std::move(removed).error());
  // In a tracked removal the failure also stops every other branch, at any depth, at its next
  // check.
  if (removal.progress != nullptr) removal.progress->cancel.request_stop();
}

asio::awaitable<Result<void>> remove_branch(Removal& removal, std::string path) {
  if (removal.stopped()) co_return cancelled();
  auto step = co_await removal_step(removal, path);
  if (!step) co_return unexpected(std::move(step).error());
  if (step->removed) {
    removal.count(path);
    co_return Result<void>{};
  }
  // The lambda captures `children` and `failure` by reference, which stays valid because
  // run_bounded is awaited here.
  const std::vector<std::string> children = std::move(step->children);
  FirstFailure failure;
  IndexedTask child = [&removal, &failure, &children](std::size_t index) {
    return remove_child(removal, failure, children[index]);
  };
  co_await run_bounded(children.size(), kChildrenRemovedAtOnce, std::move(child));
  // After any child failure the directory is not sent an RMDIR and remains.
  if (auto first = failure.get()) co_return unexpected(std::move(*first));
  // A stop that arrives after the children finished still leaves this directory in place.
  if (removal.stopped()) co_return cancelled();
  if (auto removed = co_await remove_empty_dir(removal, path); !removed) co_return removed;
  removal.count(path);
  co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<void>> remote_remove_tree(sftp::SftpClient& client, std::string path) {
  // Fresh gates for each call, sized from the handles the client has open at this moment.
  Removal removal{client, RemovalGates(client), nullptr};
  co_return co_await remove_branch(removal, std::move(path));
}

asio::awaitable<Result<void>> remote_remove_tree_tracked(sftp::SftpClient& client, std::string path,
                                                         RemovalProgress& progress) {
  Removal removal{client, RemovalGates(client), &progress};
  co_return co_await remove_branch(removal, std::move(path));
}

asio::awaitable<Result<void>> remote_remove_empty_dir(sftp::SftpClient& client, std::string path) {
  Removal removal{client, RemovalGates(client), nullptr};
  co_return co_await remove_empty_dir(removal, path);
}

}  // namespace ombrel::files
