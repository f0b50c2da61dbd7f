#pragma once

// One recording: every chunk a backend appends is written to a file in one of three
// formats. Writers are the backends' reader threads (or the blocking pool for SSH
// channels); they never affect the terminal: a failed write ends only that recording.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "base/runtime.hpp"

namespace ombrel::terminal {

enum class RecordingFormat { kPlain, kTimestamped, kCast };
enum class RecordingSource { kPty, kSsh, kSerial };

std::string_view recording_source_name(RecordingSource source);

struct RecorderOptions {
  std::string backend_id;
  RecordingSource kind = RecordingSource::kPty;
  RecordingFormat format = RecordingFormat::kPlain;
  std::string path;
  std::optional<std::uint16_t> cols;
  std::optional<std::uint16_t> rows;
  std::vector<std::pair<std::string, std::string>> env;
};

// Wall-clock milliseconds since the epoch; tests pass a fixed clock.
using MillisClock = std::function<std::uint64_t()>;

// A file behind an 8,192-byte buffer: a write that does not fit the free part flushes
// first, one at least as large as the buffer goes straight to the file.
class BufferedFile {
 public:
  static constexpr std::size_t kCapacity = 8192;
  explicit BufferedFile(int fd) : fd_(fd) { buffer_.reserve(kCapacity); }
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  Result<void> write(std::string_view bytes);
  Result<void> flush();

 private:
  Result<void> write_fd(std::string_view bytes);
  int fd_;
  std::string buffer_;
};

struct RecorderCounters {
  std::uint64_t bytes_written = 0;
  std::uint64_t chunks_written = 0;
  std::uint64_t last_seq = 0;
  bool recording = false;
  std::uint64_t elapsed_ms = 0;
};

class Recorder {
 public:
  // Creates missing parent folders and opens the file for appending (created 0600), only
  // when it is a regular file. Errors: "recorder path is empty", "create_dir_all(<parent>) failed:
  // <error>", "open(<path>) failed: <error>".
  static Result<std::shared_ptr<Recorder>> open(RecorderOptions options, MillisClock clock = {});
  ~Recorder();

  const std::string& id() const { return id_; }
  const RecorderOptions& options() const { return options_; }

  // Writes one chunk unless the recording has stopped or failed.
  void write_chunk(std::uint64_t seq, std::string_view data);
  // Takes the file out, flushes it (errors ignored) and closes it; later writes skip.
  void stop();
  RecorderCounters counters() const;

 private:
  Recorder(std::string id, RecorderOptions options, MillisClock clock, int fd);
  std::uint64_t elapsed_ms() const;

  const std::string id_;
  const RecorderOptions options_;
  const MillisClock clock_;
  const std::uint64_t started_at_ms_;

  std::mutex state_mutex_;
  std::mutex file_mutex_;
  std::unique_ptr<BufferedFile> file_;  // guarded by file_mutex_
  std::atomic<std::uint64_t> bytes_written_{0};
  std::atomic<std::uint64_t> chunks_written_{0};
  std::atomic<std::uint64_t> last_seq_{0};
  std::atomic<bool> recording_{true};
};

// Writes one chunk to every active recording of the backend; returns at once when it has
// none. Called by reader threads right after the chunk was appended to the backlog.
void write_to_recorders(const std::string& backend_id, std::uint64_t seq, std::string_view data);
// True when the backend has recordings (a lookup under a short lock); tasks check this
// before copying a chunk to the blocking pool for write_to_recorders.
bool backend_has_recorders(const std::string& backend_id);
// The form for tasks: copies the chunk to the blocking pool and awaits the writes there;
// does nothing (and copies nothing) when the backend has no recordings.
asio::awaitable<void> spawn_recorder_write(Runtime& runtime, std::string backend_id,
                                           std::string data, std::uint64_t seq);

}  // namespace ombrel::terminal
