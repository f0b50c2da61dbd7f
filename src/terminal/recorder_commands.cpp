#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "terminal/commands.hpp"
#include "terminal/global_state.hpp"
#include "terminal/recorder.hpp"

namespace ombrel::terminal {
namespace {

constexpr std::uint64_t kCastLoadLimit = 67'108'864;

Json lifecycle_event(const Recorder& recorder, const RecorderCounters* counters) {
  Json event = Json::object();
  event["recorder_id"] = recorder.id();
  event["backend_id"] = recorder.options().backend_id;
  event["kind"] = recording_source_name(recorder.options().kind);
  event["path"] = recorder.options().path;
  if (counters != nullptr) {
    event["bytes_written"] = counters->bytes_written;
    event["chunks_written"] = counters->chunks_written;
  }
  return event;
}

}  // namespace

Result<std::string> recorder_start(AppHandle& app, std::string backend_id, RecordingSourceArg kind,
                                   RecordingFormatArg format, std::string path,
                                   std::optional<std::uint16_t> cols,
                                   std::optional<std::uint16_t> rows,
                                   std::optional<TextPairs> env) {
  RecorderOptions options{
      .backend_id = std::move(backend_id),
      .kind = static_cast<RecordingSource>(kind.index),
      .format = static_cast<RecordingFormat>(format.index),
      .path = std::move(path),
      .cols = cols,
      .rows = rows,
      .env = env.value_or(TextPairs{}),
  };
  auto recorder = Recorder::open(std::move(options));
  if (!recorder) return unexpected(recorder.error());
  GlobalState& state = global_state();
  const std::string id = (*recorder)->id();
  state.recorders.insert(id, *recorder);
  state.recorder_backends.add((*recorder)->options().backend_id, id);
  app.emit("recorder://started", lifecycle_event(**recorder, nullptr));
  return id;
}

Result<Json> recorder_stop(AppHandle& app, std::string recorder_id) {
  auto recorder = global_state().recorders.find(recorder_id);
  if (!recorder) return unexpected("recorder not found: " + recorder_id);
  recorder->stop();
  global_state().recorder_backends.remove(recorder->options().backend_id, recorder_id);
  const RecorderCounters counters = recorder->counters();
  Json summary = Json::object();
  summary["recorderId"] = recorder->id();
  summary["backendId"] = recorder->options().backend_id;
  summary["kind"] = recording_source_name(recorder->options().kind);
  summary["path"] = recorder->options().path;
  summary["bytesWritten"] = counters.bytes_written;
  summary["chunksWritten"] = counters.chunks_written;
  summary["lastSeq"] = counters.last_seq;
  summary["stopped"] = true;
  summary["elapsedMs"] = counters.elapsed_ms;
  app.emit("recorder://stopped", lifecycle_event(*recorder, &counters));
  return summary;
}

Result<Json> recorder_status(std::string recorder_id) {
  auto recorder = global_state().recorders.find(recorder_id);
  if (!recorder) return unexpected("recorder not found: " + recorder_id);
  const RecorderCounters counters = recorder->counters();
  Json status = Json::object();
  status["recorderId"] = recorder->id();
  status["backendId"] = recorder->options().backend_id;
  status["kind"] = recording_source_name(recorder->options().kind);
  status["path"] = recorder->options().path;
  status["bytesWritten"] = counters.bytes_written;
  status["chunksWritten"] = counters.chunks_written;
  status["lastSeq"] = counters.last_seq;
  status["recording"] = counters.recording;
  status["elapsedMs"] = counters.elapsed_ms;
  return status;
}

Result<void> recorder_forget(std::string recorder_id) {
  global_state().recorders.remove(recorder_id);
  return {};
}

Result<std::string> cast_load(std::string path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return unexpected("stat " + path + " failed: " + std::strerror(errno));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kCastLoadLimit) {
    return unexpected("cast file too large: " + std::to_string(size) + " bytes (max " +
                      std::to_string(kCastLoadLimit) + ")");
  }
  auto text = read_whole_file(path);
  if (!text) return unexpected("read " + path + " failed: " + text.error().message());
  if (!is_valid_utf8(*text))
    return unexpected("read " + path + " failed: stream did not contain valid UTF-8");
  return std::move(*text);
}

}  // namespace ombrel::terminal
