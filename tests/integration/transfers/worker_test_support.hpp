#pragma once

// What the transfer worker tests against sshd share: an engine whose sessions are the SSH
// registry's, a recorded event sink, files with recognisable content, and a way to run a
// worker job on the runtime.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/digest.hpp"
#include "ssh/ssh_session.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/transfers/transfer_test_support.hpp"
#include "transfers/transfer_engine.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::test {

// Bytes that differ at every offset, so that a copy shifted by any amount shows.
inline std::string pattern_bytes(std::size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string file_digest(const std::filesystem::path& path) {
  return sha256(read_file(path));
}

class TransferWorkerTest : public SshTest {
 protected:
  void SetUp() override {
    SshTest::SetUp();
    if (IsSkipped()) return;
    engine_ = std::make_unique<transfers::TransferEngine>(transfers::SessionDirectory{
        [](const std::string&) { return std::optional<transfers::HostRef>(); },
        [this](const std::string& id) {
          std::lock_guard lock(dropped_mutex_);
          return !dropped_.contains(id) && ssh::lookup_ssh_session(id).has_value();
        }});
    probe_engine_ = std::make_unique<transfers::TransferEngine>(engine_->sessions, probe_clock_);
    EXPECT_TRUE(probe_engine_->scheduler.apply_limits({8, 4, 1000, 0}));
    session_id_ = connect_with_key();
  }

  // Where a run starts copying: the probe engine's pacing holds the first chunk, and its
  // first sleep notes the counter (the bytes kept from before) and pauses the entry. A run
  // with nothing left to copy never paces and simply finishes.
  struct Start {
    std::uint64_t offset = 0;
    bool finished = false;
  };
  Start start_of(const transfers::TransferHandle& entry,
                 const std::function<transfers::JobResult(transfers::WorkerContext)>& run) {
    std::optional<std::uint64_t> noted;
    probe_clock_->on_sleep([&] {
      if (noted) return;
      noted = entry->transferred().load();
      entry->paused().store(true);
    });
    transfers::JobResult result = run({*probe_engine_, events_});
    probe_clock_->on_sleep({});
    entry->paused().store(false);
    if (result) return {entry->transferred().load(), true};
    EXPECT_TRUE(error_is(result.error(), "paused")) << format_app_error(result.error());
    EXPECT_TRUE(noted.has_value());
    return {noted.value_or(UINT64_MAX), false};
  }

  transfers::WorkerContext context() { return {*engine_, events_}; }

  // A registered entry with a file spec, as a start command leaves it.
  transfers::TransferHandle file_entry(transfers::TransferDirection direction,
                                       const std::string& local, const std::string& remote) {
    auto [id, entry] = engine_->board.registry.create();
    transfers::TransferSpec spec;
    spec.direction = direction;
    spec.session_id = session_id_;
    spec.local_path = local;
    spec.remote_path = remote;
    entry->spec().set(spec);
    ids_[entry.get()] = id;
    return entry;
  }
  std::string id_of(const transfers::TransferHandle& entry) { return ids_[entry.get()]; }

  // The reports sent on the entry's channel.
  std::vector<Json> reports(const transfers::TransferHandle& entry) {
    return events_.named(transfers::transfer_channel(id_of(entry)));
  }

  // The registry forgets a session some time after its connection is gone; the engine
  // learns it at once here, so a run's ending does not depend on which comes first.
  void forget_session(const std::string& id) {
    std::lock_guard lock(dropped_mutex_);
    dropped_.insert(id);
  }

  std::mutex dropped_mutex_;
  std::set<std::string> dropped_;
  std::unique_ptr<transfers::TransferEngine> engine_;
  std::shared_ptr<transfers::testing::FakeClock> probe_clock_ =
      std::make_shared<transfers::testing::FakeClock>();
  std::unique_ptr<transfers::TransferEngine> probe_engine_;
  transfers::testing::RecordingSink events_;
  std::string session_id_;
  TempDir dir_;
  std::map<const transfers::TransferEntry*, std::string> ids_;
};

}  // namespace ombrel::test
