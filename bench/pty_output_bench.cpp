// Cost of the core's terminal output path: base64 output of a PTY read by the reader
// thread, decoded, appended to the backlog and emitted by the pump to an event sink that
// drops everything. Baseline, in the same run: the same program on a PTY whose output is
// read by `cat` into /dev/null.
//
//   bench_pty_output [--pty_mib=N]   (or OMBREL_BENCH_PTY_MIB=N; default 4, the smoke size)

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/app_handle.hpp"
#include "base/queue_main_thread.hpp"
#include "base/runtime.hpp"
#include "terminal/pty_registry.hpp"
#include "terminal/pty_process.hpp"
#include "terminal/pty_session.hpp"
#include "tests/support/temp_dir.hpp"

// Declared here because run_cat_baseline hands the process's own environment to the `cat` it
// spawns.
extern char** environ;

namespace ombrel::terminal {
namespace {

using Clock = std::chrono::steady_clock;

// MiB of base64 output per run; main sets it from OMBREL_BENCH_PTY_MIB, then from --pty_mib (which
// comes later and so wins), and puts it back to 4 when either gives 0.
std::size_t g_output_mib = 4;

// Event sink that ignores every event except one whose name ends in "/exit", so the only work past
// the pump is one string comparison per event.
class ExitOnlySink final : public EventSink {
 public:
  void deliver(std::string_view name, const Json&) override {
    if (name.ends_with("/exit")) exited_ = true;
  }
  // Atomic because run_core_path polls it while deliver sets it; run_core_path clears it before
  // each session.
  std::atomic<bool> exited_{false};
};

// Random input whose base64 form (with line breaks) is about `mib` MiB.
std::string make_input(const test::TempDir& dir, std::size_t mib) {
  const auto path = dir.path() / "input.bin";
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(42);
  std::string block(1 << 16, '\0');
  // base64 turns every 3 bytes into 4 characters, so the input is 3/4 of the output: for 4 MiB,
  // 4194304 / 4 * 3 = 3145728 bytes, exactly 48 blocks of 64 KiB; the line breaks make the output
  // a little larger than `mib`.
  const std::size_t input_bytes = mib * 1024 * 1024 / 4 * 3;
  for (std::size_t written = 0; written < input_bytes; written += block.size()) {
    // Each 64-bit draw fills 8 bytes, and 65536 is a multiple of 8, so the block is filled
    // exactly.
    for (std::size_t i = 0; i < block.size(); i += 8) {
      const auto value = random();
      std::memcpy(block.data() + i, &value, 8);
    }
    // min trims the last write, so the file holds exactly input_bytes even when that is not a
    // whole number of blocks.
    out.write(block.data(),
              static_cast<std::streamsize>(std::min(block.size(), input_bytes - written)));
  }
  return path.string();
}

long rss_kib() {
  std::ifstream status("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  status >> pages >> resident;
  // statm gives the total and resident sizes in pages; resident pages times KiB per page, e.g. 4
  // KiB each for 4096-byte pages.
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

double run_cat_baseline(const std::string& input) {
  // The timer covers opening the PTY and spawning both processes, as the core path's timer covers
  // creating its session.
  const auto start = Clock::now();
  auto pty = open_pty(80, 24);
  if (!pty) std::abort();
  SpawnSpec spec{.program = "base64",
                 .args = {input},
                 .cwd = std::nullopt,
                 .env = {"PATH=/usr/bin:/bin", "LANG=C"}};
  // The parent closes its copy of the slave right after, so once base64 exits no writer remains
  // and cat's reads of the master stop.
  auto child = spawn_on_pty(spec, pty->slave);
  ::close(pty->slave);
  if (!child) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // cat's standard input is the PTY master and its output and errors go to /dev/null, so cat only
  // drains the PTY.
  posix_spawn_file_actions_adddup2(&actions, pty->master, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t cat = 0;
  char* argv[] = {const_cast<char*>("cat"), nullptr};
  if (posix_spawnp(&cat, "cat", &actions, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  // The time is taken after both children have been reaped, so it includes cat draining all of
  // base64's output.
  int status;
  ::waitpid(*child, &status, 0);
  ::waitpid(cat, &status, 0);
  ::close(pty->master);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_core_path(AppHandle& app, ExitOnlySink& sink, const std::string& input,
                     long& peak_rss_growth, std::size_t& backlog_bytes) {
  sink.exited_ = false;
  // Taken before the session is created, so the growth counts only this session's memory.
  const long rss_before = rss_kib();
  const auto start = Clock::now();
  PtySpawnRequest request;
  request.shell = "base64 " + input;
  request.env = {{"LANG", "C"}};
  auto id = create_pty_session(app, std::move(request));
  if (!id) std::abort();
  // Polls every 2 ms until the exit event, sampling RSS growth each time; peak_rss_growth is
  // passed by reference and never reset, so it ends as the largest growth over all iterations.
  while (!sink.exited_) {
    peak_rss_growth = std::max(peak_rss_growth, rss_kib() - rss_before);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The backlog is read under the session's backend mutex, after the exit, and the largest size
  // over iterations is kept.
  if (auto session = pty_sessions().find(*id)) {
    std::lock_guard lock(session->backend_mutex());
    backlog_bytes = std::max(backlog_bytes, session->backlog().total_bytes());
  }
  // Killed after the time is taken, so the session's teardown is not counted.
  kill_pty_session(*id);
  return seconds;
}

void BM_PtyOutputCoreVsCat(benchmark::State& state) {
  test::TempDir dir;
  const std::string input = make_input(dir, g_output_mib);
  Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 2});
  QueueMainThread main_thread;
  ExitOnlySink sink;
  AppHandle app(runtime, main_thread, sink,
                AppDirectories{.data_dir = dir.path(), .log_dir = dir.path()});
  double cat_seconds = 0;
  double core_seconds = 0;
  long peak_rss_growth = 0;
  std::size_t backlog_bytes = 0;
  for (auto _ : state) {
    const double cat = run_cat_baseline(input);
    const double core = run_core_path(app, sink, input, peak_rss_growth, backlog_bytes);
    cat_seconds += cat;
    core_seconds += core;
    // With UseManualTime the reported iteration time is the core path's alone; the cat baseline
    // enters only the counters.
    state.SetIterationTime(core);
  }
  // Throughput is total MiB over total seconds, e.g. 4 MiB over 10 iterations taking 2 s in all
  // gives 20 MiB/s.
  const double mib = static_cast<double>(g_output_mib) * static_cast<double>(state.iterations());
  state.counters["output_MiB"] = static_cast<double>(g_output_mib);
  state.counters["cat_MiB_per_s"] = mib / cat_seconds;
  state.counters["core_MiB_per_s"] = mib / core_seconds;
  state.counters["core_over_cat"] = core_seconds / cat_seconds;
  state.counters["backlog_MiB"] = static_cast<double>(backlog_bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_growth) / 1024.0;
  runtime.shutdown();
}

BENCHMARK(BM_PtyOutputCoreVsCat)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ombrel::terminal

int main(int argc, char** argv) {
  if (const char* env = std::getenv("OMBREL_BENCH_PTY_MIB"))
    ombrel::terminal::g_output_mib = std::strtoul(env, nullptr, 10);
  // kept starts at 1 so argv[0] stays; each --pty_mib= argument is taken out before
  // benchmark::Initialize, which would otherwise report it as unrecognized.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--pty_mib=")) {
      // argv[i] + 10 skips the 10 characters of "--pty_mib=".
      ombrel::terminal::g_output_mib = std::strtoul(argv[i] + 10, nullptr, 10);
    } else {
      argv[kept++] = argv[i];
    }
  }
  if (ombrel::terminal::g_output_mib == 0) ombrel::terminal::g_output_mib = 4;
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
