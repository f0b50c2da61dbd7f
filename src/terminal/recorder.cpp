/*
 * Writes backend output into recording files. open creates parent folders and opens the file;
 * write_chunk formats each chunk as plain, timestamped or cast text into a BufferedFile; stop or a
 * failed write ends the recording. write_to_recorders looks up the backend's recordings in global
 * state and writes to each, directly or from the blocking pool. state_mutex_ keeps chunks in
 * order, while file_mutex_ guards the file against a concurrent stop.
 */
#include "terminal/recorder.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "base/file_read.hpp"
#include "base/uuid.hpp"
#include "terminal/global_state.hpp"
#include "terminal/output_chunk.hpp"
#include "terminal/recording_format.hpp"

namespace ombrel::terminal {

std::string_view recording_source_name(RecordingSource source) {
  switch (source) {
    case RecordingSource::kPty:
      return "pty";
    case RecordingSource::kSsh:
      return "ssh";
    case RecordingSource::kSerial:
      return "serial";
  }
  // Reached only for a value outside the enumerators.
  return "pty";
}

BufferedFile::~BufferedFile() { ::close(fd_); }

// Loops over partial writes and retries after EINTR.
Result<void> BufferedFile::write_fd(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return unexpected(std::string(std::strerror(errno)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

Result<void> BufferedFile::write(std::string_view bytes) {
  // Trace: with 8,000 bytes buffered, a 500-byte write exceeds the 192 free and flushes first; a
  // 10,000-byte write flushes and then goes straight to the descriptor.
  if (bytes.size() > kCapacity - buffer_.size()) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  if (bytes.size() >= kCapacity) return write_fd(bytes);
  buffer_.append(bytes);
  return {};
}

Result<void> BufferedFile::flush() {
  if (buffer_.empty()) return {};
  auto written = write_fd(buffer_);
  // The buffer is cleared even after a failed write, so those bytes are dropped, not retried.
  buffer_.clear();
  return written;
}

Result<std::shared_ptr<Recorder>> Recorder::open(RecorderOptions options, MillisClock clock) {
  if (options.path.empty()) return unexpected(std::string("recorder path is empty"));
  const std::filesystem::path path(options.path);
  const std::filesystem::path parent = path.parent_path();
  std::error_code error;
  // An error from exists counts as missing, so creation is attempted and reports the error.
  if (!parent.empty() && !std::filesystem::exists(parent, error)) {
    std::filesystem::create_directories(parent, error);
    if (error) {
      return unexpected("create_dir_all(" + parent.string() + ") failed: " + error.message());
    }
  }
  // The command runs on the main thread: a FIFO must fail at once rather than wait for a
  // reader, and terminal output, which may hold secrets, is for the user's eyes only.
  auto fd = open_regular_file(options.path, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (!fd) return unexpected("open(" + options.path + ") failed: " + fd.error().message());
  if (!clock) clock = wall_clock_ms;
  // The constructor is private, so make_shared cannot reach it.
  return std::shared_ptr<Recorder>(
      new Recorder(uuid_v4(), std::move(options), std::move(clock), *fd));
}

Recorder::Recorder(std::string id, RecorderOptions options, MillisClock clock, int fd)
    : id_(std::move(id)),
      options_(std::move(options)),
      clock_(std::move(clock)),
      started_at_ms_(clock_()),
      file_(std::make_unique<BufferedFile>(fd)) {}

Recorder::~Recorder() { stop(); }

std::uint64_t Recorder::elapsed_ms() const {
  const std::uint64_t now = clock_();
  // Gives 0 rather than wrapping around if the clock went backwards.
  return now > started_at_ms_ ? now - started_at_ms_ : 0;
}

void Recorder::write_chunk(std::uint64_t seq, std::string_view data) {
  // A cheap check of the atomic flag before taking either lock.
  if (!recording_) return;
  // Held across the whole write, so chunks reach the file one at a time, with their elapsed time
  // taken in that order.
  std::lock_guard state_lock(state_mutex_);
  const std::uint64_t elapsed = elapsed_ms();
  std::lock_guard file_lock(file_mutex_);
  // Null once stop has taken the file.
  if (!file_) return;
  Result<void> written;
  switch (options_.format) {
    case RecordingFormat::kPlain:
      written = file_->write(data);
      break;
    case RecordingFormat::kTimestamped:
      written = file_->write(timestamped_prefix(clock_()));
      if (written) written = file_->write(data);
      // Empty data gets no suffix.
      if (written && !data.empty()) written = file_->write(timestamped_suffix(seq));
      break;
    case RecordingFormat::kCast:
      // The cast header precedes the first chunk that was written successfully.
      if (chunks_written_ == 0) {
        written =
            file_->write(cast_header(options_.env, options_.cols, options_.rows, clock_() / 1000));
      }
      if (written) written = file_->write(cast_event(elapsed, data));
      break;
  }
  if (written) {
    bytes_written_ += data.size();
    ++chunks_written_;
    last_seq_ = seq;
    return;
  }
  std::fprintf(stderr, "recorder %s write failed: %s\n", id_.c_str(), written.error().c_str());
  // A failure ends only this recording; what is buffered is flushed, errors ignored.
  recording_ = false;
  static_cast<void>(file_->flush());
}

void Recorder::stop() {
  recording_ = false;
  std::unique_ptr<BufferedFile> file;
  {
    std::lock_guard file_lock(file_mutex_);
    // The file is flushed under the lock but closed when the local goes out of scope, after the
    // lock is released.
    file = std::move(file_);
    if (file) static_cast<void>(file->flush());
  }
}

RecorderCounters Recorder::counters() const {
  return RecorderCounters{bytes_written_, chunks_written_, last_seq_, recording_, elapsed_ms()};
}

void write_to_recorders(const std::string& backend_id, std::uint64_t seq, std::string_view data) {
  GlobalState& state = global_state();
  const std::vector<std::string> ids = state.recorder_backends.recorders_of(backend_id);
  if (ids.empty()) return;
  // Holding shared pointers keeps each recorder alive through its write even if it is removed
  // meanwhile.
  std::vector<std::shared_ptr<Recorder>> recorders;
  for (const std::string& id : ids) {
    if (auto recorder = state.recorders.find(id)) recorders.push_back(std::move(recorder));
  }
  for (const auto& recorder : recorders) recorder->write_chunk(seq, data);
}

bool backend_has_recorders(const std::string& backend_id) {
  return global_state().recorder_backends.has_any(backend_id);
}

asio::awaitable<void> spawn_recorder_write(Runtime& runtime, std::string backend_id,
                                           std::string data, std::uint64_t seq) {
  // Checked before copying, so a backend without recordings costs no copy.
  if (!backend_has_recorders(backend_id)) co_return;
  // A shared pair keeps the lambda cheap to copy while it owns the id and data.
  auto chunk =
      std::make_shared<std::pair<std::string, std::string>>(std::move(backend_id), std::move(data));
  auto write = [chunk, seq] { write_to_recorders(chunk->first, seq, chunk->second); };
  co_await runtime.run_blocking(write);
}

}  // namespace ombrel::terminal
