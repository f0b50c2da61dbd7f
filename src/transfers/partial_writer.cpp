/*
 * Runs a download's partial writes on the runtime's blocking pool while the coroutine keeps
 * receiving. The descriptor, writeback and syncing flag live in a Shared block that each pool task
 * holds a reference to. in_flight_, early_sync_ and unsynced_ belong to the coroutine side only.
 * start_batch waits for the previous write before handing off the next one. maybe_sync_early posts
 * an fsync beside the writes once enough bytes have gone out, and flush or flush_and_sync collects
 * both answers at the end.
 */
#include "transfers/partial_writer.hpp"

#include <utility>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "base/runtime.hpp"
#include "transfers/local_calls.hpp"
#include "transfers/local_partial.hpp"

namespace ombrel::transfers {
namespace {

// What a write answers when the pool drops it unrun (the runtime is stopping).
constexpr std::string_view kPoolLostTheWrite = "background task failed";

}  // namespace

PartialWriter::PartialWriter(UniqueFd fd) : shared_(std::make_shared<Shared>()) {
  shared_->fd = std::move(fd);
}

asio::awaitable<Result<void>> PartialWriter::add(std::string chunk) {
  // Below the batch size the chunk is only kept and nothing waits.
  if (!shared_->writeback.add(std::move(chunk))) co_return Result<void>{};
  co_return co_await start_batch();
}

asio::awaitable<Result<void>> PartialWriter::flush() {
  if (shared_->writeback.pending() > 0) {
    if (auto started = co_await start_batch(); !started) co_return started;
  }
  // Both completions are awaited even when the write failed, so neither is left pending; the
  // write's failure is answered first.
  auto written = co_await wait_in_flight();
  auto synced = co_await wait_early_sync();
  if (!written) co_return written;
  co_return synced;
}

asio::awaitable<PartialWriter::Ending> PartialWriter::flush_and_sync() {
  Ending ending;
  ending.written = co_await wait_in_flight();
  Result<void> early = co_await wait_early_sync();
  // A write failure takes precedence; an early sync's failure takes its place only when the writes
  // succeeded.
  if (ending.written && !early) ending.written = std::move(early);
  if (!ending.written) co_return ending;
  // Nothing is in flight now, so writing the last batch here keeps the file in order; it is shared
  // so the pool task can move from it.
  auto batch = std::make_shared<PartialWriteback::Batch>(shared_->writeback.take());
  auto write_and_sync = [shared = shared_, batch]() {
    Ending done;
    if (batch->bytes > 0)
      done.written = shared->writeback.write(shared->fd.get(), std::move(*batch));
    // The full sync runs only after the last write succeeded.
    if (done.written) done.synced = sync_local_file(shared->fd.get());
    return done;
  };
  Ending ended = co_await on_blocking_pool(write_and_sync);
  co_return ended;
}

asio::awaitable<Result<void>> PartialWriter::start_batch() {
  if (auto before = co_await wait_in_flight(); !before) co_return before;
  PartialWriteback::Batch batch = shared_->writeback.take();
  Runtime* runtime = Runtime::of(co_await asio::this_coro::executor);
  if (runtime == nullptr) {  // a bare io_context (tests): written in place
    co_return shared_->writeback.write(shared_->fd.get(), std::move(batch));
  }
  // Counted when a batch is handed off, not when it is written: with exactly 1 MiB batches, the
  // 64th start reaches kEarlySyncEvery.
  unsynced_ += batch.bytes;
  // Preset to the pool-lost text, so a task the pool drops unrun still answers a failure to
  // whoever waits on this completion.
  in_flight_ = std::make_shared<ssh::Completion<Result<void>>>(
      Result<void>(unexpected(std::string(kPoolLostTheWrite))));
  asio::post(runtime->blocking_executor(),
             [shared = shared_, done = in_flight_, batch = std::move(batch)]() mutable {
               done->complete(shared->writeback.write(shared->fd.get(), std::move(batch)));
             });
  co_return co_await maybe_sync_early(*runtime);
}

asio::awaitable<Result<void>> PartialWriter::maybe_sync_early(Runtime& runtime) {
  // While the previous sync is still on the pool no new one starts; unsynced_ keeps growing, so a
  // later batch tries again.
  if (unsynced_ < kEarlySyncEvery || shared_->syncing.load()) co_return Result<void>{};
  // The sync before has ended: take its answer before starting the next.
  if (auto before = co_await wait_early_sync(); !before) co_return before;
  unsynced_ = 0;
  shared_->syncing.store(true);
  early_sync_ = std::make_shared<ssh::Completion<Result<void>>>(
      Result<void>(unexpected(std::string(kPoolLostTheWrite))));
  asio::post(runtime.blocking_executor(), [shared = shared_, done = early_sync_] {
    Result<void> synced = sync_local_file(shared->fd.get());
    shared->syncing.store(false);
    done->complete(std::move(synced));
  });
  co_return Result<void>{};
}

asio::awaitable<Result<void>> PartialWriter::wait_early_sync() {
  if (!early_sync_) co_return Result<void>{};
  // Exchanged to null so each completion is awaited once; a second call answers success.
  ssh::CompletionPtr<Result<void>> done = std::exchange(early_sync_, nullptr);
  co_return co_await ssh::await_answer(std::move(done));
}

asio::awaitable<Result<void>> PartialWriter::wait_in_flight() {
  if (!in_flight_) co_return Result<void>{};
  ssh::CompletionPtr<Result<void>> done = std::exchange(in_flight_, nullptr);
  co_return co_await ssh::await_answer(std::move(done));
}

}  // namespace ombrel::transfers
