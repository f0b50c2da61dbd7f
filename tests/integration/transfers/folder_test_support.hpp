/*
 * Folder worker tests start a job with start, which spawns it detached on the runtime and hands
 * back a future, so the test thread stays free to watch the entry's reports with wait_report or
 * stage_is while the worker runs, and later blocks on the result with finish. folder_entry turns a
 * registered file entry into a folder one carrying the given options. make_tree writes a
 * relative-path-to-content map under a root, and read_tree reads the result back in the same form
 * for comparison.
 */
#pragma once

// What the folder worker tests share: trees of recognisable files, registered folder
// entries with options, workers started in the background while the test answers their
// questions, and waits for a report with a generous limit.

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "tests/integration/transfers/worker_test_support.hpp"

namespace ombrel::test {

using Tree = std::map<std::string, std::string>;  // relative path -> content

inline void make_tree(const std::filesystem::path& root, const Tree& files) {
  // The root is created even for an empty tree, so there is always a folder to transfer.
  std::filesystem::create_directories(root);
  for (const auto& [relative, content] : files) {
    std::filesystem::create_directories((root / relative).parent_path());
    write_file(root / relative, content);
  }
}

// Every regular file under `root` by relative path; partials and links left out.
inline Tree read_tree(const std::filesystem::path& root) {
  Tree files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    // is_regular_file follows links, so the is_symlink check is what keeps links to files out.
    if (!item.is_regular_file() || item.is_symlink()) continue;
    files[std::filesystem::relative(item.path(), root).string()] = read_file(item.path());
  }
  return files;
}

// A missing detail gives an empty string, so tests can compare or search it without a check first.
inline std::string detail_of(const AppError& error) { return error.detail.value_or(""); }

inline asio::awaitable<void> deliver(asio::awaitable<transfers::JobResult> task,
                                     std::shared_ptr<std::promise<transfers::JobResult>> promise) {
  promise->set_value(co_await std::move(task));
}

class FolderTransferTest : public TransferWorkerTest {
 protected:
  transfers::TransferHandle folder_entry(transfers::TransferDirection direction,
                                         const std::string& local, const std::string& remote,
                                         transfers::TransferOptions options = {}) {
    // Starting from file_entry keeps the registration, id and paths; only the kind is changed to a
    // folder.
    auto entry = file_entry(direction, local, remote);
    entry->spec().with([](std::optional<transfers::TransferSpec>& spec) {
      spec->kind = transfers::TransferKind::kDir;
    });
    transfers::Presentation presentation;
    presentation.options = options;
    // The presentation is replaced as a whole by a default one that carries only the options.
    entry->presentation.set(presentation);
    return entry;
  }

  std::future<transfers::JobResult> start(asio::awaitable<transfers::JobResult> task) {
    // The promise is shared with the detached coroutine so it outlives this call; the future is
    // the test's only way to get the result.
    auto promise = std::make_shared<std::promise<transfers::JobResult>>();
    auto future = promise->get_future();
    asio::co_spawn(runtime().io(), deliver(std::move(task), promise), asio::detached);
    return future;
  }

  static transfers::JobResult finish(std::future<transfers::JobResult>& running) {
    // On timeout the whole process is aborted rather than the test returning, since there is no
    // result to hand back while the worker may still run.
    if (running.wait_for(std::chrono::minutes(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the worker did not end within 30 minutes";
      std::abort();
    }
    return running.get();
  }

  // The first report on the entry's channel that `match` accepts.
  std::optional<Json> wait_report(const transfers::TransferHandle& entry,
                                  const std::function<bool(const Json&)>& match,
                                  std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Each round rescans all reports from the first, so the earliest match is returned, including
    // one sent before the call; it polls every 20 ms until the limit.
    while (std::chrono::steady_clock::now() < deadline) {
      for (const Json& report : reports(entry)) {
        if (match(report)) return report;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  static bool stage_is(const Json& report, std::string_view stage) {
    // contains is checked first, so a report without a stage never matches.
    return report.contains("stage") && report["stage"] == stage;
  }

  std::vector<transfers::PathResult> details(const transfers::TransferHandle& entry) {
    return entry->details.get();
  }
};

}  // namespace ombrel::test
