/*
 * Runs serial sessions. create_serial_session opens the port, clones the descriptor for a reader
 * thread and starts an output pump on the session's backlog subscription. It then registers the
 * session with the serial registry and the output backends. The reader polls in short steps and
 * feeds each chunk to a ReaderFeed that emits output events; it ends the feed when the port ends,
 * fails or a stop is requested. Writes use the original descriptor under the session's port lock,
 * and kill and shut-down reset the subscription under the backend lock before asking the reader to
 * stop.
 */
#include "terminal/serial_session.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/uuid.hpp"
#include "terminal/output_backends.hpp"
#include "terminal/output_pump.hpp"
#include "terminal/reader_feed.hpp"
#include "terminal/serial_port.hpp"

namespace ombrel::terminal {
namespace {

constexpr std::size_t kSerialReadSize = 8192;
// A VMIN/VTIME read cannot tell a timeout from the end of data; poll() can.
constexpr int kReadStepMs = 100;

enum class ReadStep { kData, kIdle, kEnd, kFailed };

// Each step waits at most kReadStepMs, so the caller rechecks its stop flag about every 100 ms
// even when the line is silent.
ReadStep read_step(int fd, char* buffer, std::size_t size, std::size_t& got) {
  pollfd wanted{.fd = fd, .events = POLLIN, .revents = 0};
  const int ready = ::poll(&wanted, 1, kReadStepMs);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return ReadStep::kIdle;
  if (ready < 0) return ReadStep::kFailed;
  const ssize_t count = ::read(fd, buffer, size);
  if (count < 0) {
    return errno == EINTR || errno == EAGAIN ? ReadStep::kIdle : ReadStep::kFailed;
  }
  // A read of zero bytes ends the session with code 0.
  if (count == 0) return ReadStep::kEnd;
  got = static_cast<std::size_t>(count);
  return ReadStep::kData;
}

void run_serial_reader(std::shared_ptr<SerialSession> session, UniqueFd port,
                       std::shared_ptr<OutputPump> pump, AppHandle& app) {
  const std::string output_event = "serial://" + session->id() + "/output";
  ReaderFeed feed(session, session->id(), std::move(pump), [&](const OutputChunk& chunk) {
    app.emit(output_event, output_chunk_to_json(chunk));
  });
  std::int32_t code = 0;
  char buffer[kSerialReadSize];
  while (!session->stop_requested()) {
    std::size_t got = 0;
    const ReadStep step = read_step(port.get(), buffer, sizeof buffer, got);
    if (step == ReadStep::kIdle) continue;
    if (step == ReadStep::kEnd) break;
    // A failed poll or read, or a chunk the feed refuses, ends the session with code -1.
    if (step == ReadStep::kFailed || !feed.deliver(std::string_view(buffer, got))) {
      code = -1;
      break;
    }
  }
  feed.end(app, "serial", code);
}

}  // namespace

SerialSession::SerialSession(std::string id, UniqueFd port)
    : OutputBackend(id), id_(std::move(id)), port_(std::move(port)) {}

Result<void> SerialSession::write(std::string_view bytes, std::chrono::milliseconds limit) {
  // port_mutex_ keeps writes from different callers from interleaving on the line.
  std::lock_guard lock(port_mutex_);
  auto written = write_serial_within(port_.get(), bytes, limit);
  if (!written) return unexpected("serial write failed: " + written.error());
  return {};
}

void SerialRegistry::add(std::shared_ptr<SerialSession> session, std::function<void()> reader) {
  const std::string id = session->id();
  // The reader starts only after the session can be found in both registries.
  output_backends().add(id, session);
  sessions_.insert(id, std::move(session));
  readers_.start(std::move(reader));
}

std::shared_ptr<SerialSession> SerialRegistry::find(std::string_view serial_id) const {
  return sessions_.find(serial_id);
}

std::shared_ptr<SerialSession> SerialRegistry::remove(std::string_view serial_id) {
  auto removed = sessions_.remove(serial_id);
  // Only an id that was registered here is dropped from the output backends.
  if (removed) output_backends().remove(serial_id);
  return removed;
}

bool SerialRegistry::stop_all(std::chrono::milliseconds limit) {
  for (const auto& session : sessions_.all()) {
    {
      std::lock_guard lock(session->backend_mutex());
      // Each subscription is reset under the backend lock before that session's reader is told to
      // stop. wait_all then reports whether every reader ended within limit.
      session->backlog().subscription()->reset();
    }
    session->request_stop();
  }
  return readers_.wait_all(limit);
}

SerialRegistry& serial_sessions() {
  static SerialRegistry* registry = new SerialRegistry();
  return *registry;
}

Result<std::string> create_serial_session(AppHandle& app, SerialOpenRequest request) {
  // No second try at the port's current speed: a terminal at a speed nobody asked for shows
  // garbage, and the user is better served by an error naming the speed.
  auto port = open_serial_port(request.path, request.baud_rate, request.settings);
  if (!port) return unexpected("failed to open serial port " + request.path + ": " + port.error());
  // The reader gets its own descriptor. Both share one open file description, so file status flags
  // are shared between them.
  UniqueFd reading(::dup(port->get()));
  if (!reading) {
    return unexpected("failed to clone serial port " + request.path + ": " + os_error_text(errno));
  }
  const std::string id = uuid_v4();
  auto session = std::make_shared<SerialSession>(id, std::move(*port));
  std::shared_ptr<OutputPump> pump;
  {
    std::lock_guard lock(session->backend_mutex());
    // The pump is started under the backend lock that guards the backlog's subscription.
    pump = start_output_pump(app, "serial://" + id + "/chunk", session->backlog().subscription());
  }
  // UniqueFd is move-only and std::function needs a copyable callable, so the clone travels in a
  // shared_ptr and is moved out when the reader runs. app is captured by reference and must
  // outlive the reader.
  auto shared_reading = std::make_shared<UniqueFd>(std::move(reading));
  serial_sessions().add(session, [session, shared_reading, pump, &app] {
    run_serial_reader(session, std::move(*shared_reading), pump, app);
  });
  return id;
}

void kill_serial_session(const std::string& serial_id) {
  // The session is removed first, so later finds fail while the reader is still winding down.
  auto session = serial_sessions().remove(serial_id);
  if (!session) return;
  bool running;
  {
    std::lock_guard lock(session->backend_mutex());
    session->backlog().subscription()->reset();
    running = session->backlog().is_running();
  }
  // request_stop is skipped when the backlog reports the session is no longer running.
  if (running) session->request_stop();
}

}  // namespace ombrel::terminal
