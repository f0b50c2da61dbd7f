/*
 * Command handlers for recordings. Start opens a Recorder from the caller's arguments, registers
 * it in the process-wide registry and announces it. Stop and status look a recorder up by id and
 * report its counters as JSON, and forget drops it from the registry. Start and stop each emit a
 * lifecycle event built by one helper; its keys are snake_case, while the returned summaries use
 * camelCase. A stopped recording stays findable for status until forget is called.
 */
#include "terminal/commands.hpp"
#include "terminal/recorder.hpp"
#include "terminal/recorder_registry.hpp"

namespace ombrel::terminal {
namespace {

// Counters are optional. The start event passes null and so carries no byte or chunk counts, while
// the stop event passes the final ones.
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
  // The id is read before add, which receives its own copy of the shared handle, so the local
  // handle stays usable for the event.
  const std::string id = (*recorder)->id();
  recorder_registry().add(*recorder);
  app.emit("recorder://started", lifecycle_event(**recorder, nullptr));
  return id;
}

Result<Json> recorder_stop(AppHandle& app, std::string recorder_id) {
  auto recorder = recorder_registry().stop(recorder_id);
  if (!recorder) return unexpected("recorder not found: " + recorder_id);
  // These are read after the registry stopped the recorder, so they are the final counts. lastSeq
  // and elapsedMs go only into the returned summary, not into the event.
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
  auto recorder = recorder_registry().find(recorder_id);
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

// An unknown id is not an error, so this never fails.
Result<void> recorder_forget(std::string recorder_id) {
  recorder_registry().forget(recorder_id);
  return {};
}

}  // namespace ombrel::terminal
