// Cost of a plugin process's output path: `cat` of a file as a plugin process, its output
// read by the reader threads, decoded and emitted as chunk events to a sink that only
// counts them. Baseline, in the same run: the same `cat` with its output read by a second
// `cat` into /dev/null.
//
//   OMBREL_BENCH_PROCESS_MIB=100 bench_plugin_process_output   (default 2, the smoke size)

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/app_handle.hpp"
#include "base/queue_main_thread.hpp"
#include "base/runtime.hpp"
#include "bench/chunk_counting_sink.hpp"
#include "plugins/extension_threads.hpp"
#include "plugins/plugin_process_commands.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::plugins {
namespace {

using Clock = std::chrono::steady_clock;

// Printable random text, so that the decoder sees the same bytes as a build log would.
std::string make_input(const test::TempDir& dir, std::size_t mib) {
  const auto path = dir.path() / "output.txt";
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(7);
  std::string block(1 << 16, '\0');
  for (std::size_t written = 0; written < mib * 1024 * 1024; written += block.size()) {
    for (char& c : block) c = static_cast<char>('a' + random() % 26);
    block.back() = '\n';
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return path.string();
}

double run_cat_baseline(const std::string& input) {
  const auto start = Clock::now();
  const std::string command = "cat '" + input + "' | cat > /dev/null";
  if (std::system(command.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_core_path(AppHandle& app, bench::ChunkCountingSink& sink, const std::string& input,
                     std::size_t expected_bytes) {
  sink.reset();
  const auto start = Clock::now();
  auto id = process_spawn(app, "bench", "cat", {input}, std::nullopt, std::nullopt);
  if (!id || !sink.wait_exit(std::chrono::seconds(600)) || sink.bytes() != expected_bytes)
    std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PluginProcessOutputVsCat(benchmark::State& state) {
  const std::size_t mib = bench::output_mib_from_env("OMBREL_BENCH_PROCESS_MIB");
  test::TempDir dir;
  const std::string input = make_input(dir, mib);
  Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 2});
  QueueMainThread main_thread;
  bench::ChunkCountingSink sink;
  AppHandle app(runtime, main_thread, sink,
                AppDirectories{.data_dir = dir.path(), .log_dir = dir.path()});
  double cat_seconds = 0;
  double core_seconds = 0;
  for (auto _ : state) {
    cat_seconds += run_cat_baseline(input);
    const double core = run_core_path(app, sink, input, mib * 1024 * 1024);
    core_seconds += core;
    state.SetIterationTime(core);
  }
  const double total = static_cast<double>(mib) * static_cast<double>(state.iterations());
  state.counters["output_MiB"] = static_cast<double>(mib);
  state.counters["cat_MiB_per_s"] = total / cat_seconds;
  state.counters["core_MiB_per_s"] = total / core_seconds;
  state.counters["core_over_cat"] = core_seconds / cat_seconds;
  // The waiter threads remove their entries after the exit event.
  ExtensionThreads::wait_idle(std::chrono::seconds(10));
  runtime.shutdown();
}

BENCHMARK(BM_PluginProcessOutputVsCat)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ombrel::plugins

BENCHMARK_MAIN();
