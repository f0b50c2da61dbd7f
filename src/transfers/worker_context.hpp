#pragma once

// What every transfer worker reaches besides its own entry: the engine's gates, journal and
// sync guard, and where events go. Progress reports are throttled here alike for all.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/event_sink.hpp"
#include "sftp/sftp_client.hpp"
#include "transfers/copy_chunk.hpp"
#include "transfers/transfer_engine.hpp"
#include "transfers/transfer_publication.hpp"

namespace ombrel::transfers {

class SessionLanes;

inline constexpr std::chrono::milliseconds kProgressInterval{80};

struct WorkerContext {
  WorkerContext(TransferEngine& the_engine, EventSink& the_events)
      : engine(the_engine), events(the_events) {}

  TransferEngine& engine;
  EventSink& events;
  // Set by a folder worker that wrote the journal once for all its files (their partials
  // and targets are in its record): the outcome of that write stands in for each file's
  // own write before its first change, which would capture the whole registry per file.
  std::optional<Result<void>> journal_written;
  // Set by a folder-sync apply for the file transfers it starts and waits for one at a time:
  // its own SFTP session on the same SSH session, so that a file of a few kilobytes does
  // not open and close a channel and a server process of its own.
  std::shared_ptr<sftp::SftpClient> lent_client;
  // Set by a folder worker for its files: the sessions they share (session_lanes.hpp).
  std::shared_ptr<SessionLanes> lanes;
};

inline std::string transfer_channel(const std::string& transfer_id) {
  return std::string(kTransferChannelPrefix) + transfer_id;
}

// The transfer id a progress channel names.
inline std::string transfer_id_of_channel(std::string_view channel) {
  if (channel.starts_with(kTransferChannelPrefix))
    channel.remove_prefix(kTransferChannelPrefix.size());
  return std::string(channel);
}

// The journal write a worker makes before its first change, for the transfer of `channel`.
inline Result<void> journal_before_start(const WorkerContext& context, std::string_view channel) {
  if (context.journal_written) return *context.journal_written;
  return context.engine.journal.persist_before_start(transfer_id_of_channel(channel));
}

// "transferring" reports at most once per interval, the first one an interval after start.
class ProgressThrottle {
 public:
  ProgressThrottle(WorkerContext context, std::string channel)
      : context_(context), channel_(std::move(channel)), last_(context.engine.clock->now()) {}

  void bytes_moved(std::uint64_t transferred, std::uint64_t total) {
    const auto now = context_.engine.clock->now();
    if (now - last_ < kProgressInterval) return;
    last_ = now;
    TransferProgress report;
    report.transferred = transferred;
    report.total = total;
    report.stage = "transferring";
    report_transfer_progress(context_.engine.board, context_.events, channel_, report);
  }

  void paused(std::uint64_t transferred, std::uint64_t total) {
    TransferProgress report;
    report.transferred = transferred;
    report.total = total;
    report.paused = true;
    report_transfer_progress(context_.engine.board, context_.events, channel_, report);
  }

 private:
  WorkerContext context_;
  std::string channel_;
  std::chrono::steady_clock::time_point last_;
};

// A worker's failure text as its result: a text without a known code is error.fallback.
inline Expected<void, AppError> job_failure(const std::string& text) {
  return unexpected(parse_app_error(text));
}

}  // namespace ombrel::transfers
