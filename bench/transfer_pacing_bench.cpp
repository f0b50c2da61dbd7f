// Pacing of transfer bytes against the configured rate: one fake job that paces 65,536-byte
// chunks at 10 MB/s, then the same job after an idle second (no saved-up burst), then two
// jobs sharing one host's rate. The baseline is the configured rate itself: each counter is
// the measured rate divided by it (goal: 0.95 to 1.05).
//
//   OMBREL_BENCH_PACE_SECONDS=10 build/bench/bench_transfer_pacing   # full size; default 1 s

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include "transfers/scheduler.hpp"

namespace ombrel::transfers {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kChunk = 65'536;
constexpr std::uint64_t kRate = 10'000'000;

double pace_seconds() {
  const char* text = std::getenv("OMBREL_BENCH_PACE_SECONDS");
  return text ? std::atof(text) : 1.0;
}

TransferHandle job_entry(const std::string& host) {
  auto entry = new_transfer_entry();
  entry->presentation.with([&](Presentation& p) { p.host_id = host; });
  return entry;
}

// Paces chunks for `seconds`; the bytes that got through.
asio::awaitable<void> paced_job(Scheduler& scheduler, TransferHandle entry, Clock::duration span,
                                std::atomic<std::uint64_t>& moved) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    if (!co_await scheduler.pace(*entry, kChunk)) co_return;
    moved += kChunk;
  }
}

std::chrono::nanoseconds span_of(double seconds) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

double rate_of(std::uint64_t bytes, Clock::duration elapsed) {
  return static_cast<double>(bytes) / std::chrono::duration<double>(elapsed).count();
}

void BM_OneJobAgainstTheGlobalRate(benchmark::State& state) {
  for (auto _ : state) {
    Scheduler scheduler(steady_transfer_clock(), nullptr);
    static_cast<void>(scheduler.apply_limits(Limits{8, 4, kRate, 0}));
    asio::io_context io;
    std::atomic<std::uint64_t> moved{0};
    const auto start = Clock::now();
    asio::co_spawn(io, paced_job(scheduler, job_entry("h"), span_of(pace_seconds()), moved),
                   asio::detached);
    io.run();
    state.counters["rate_vs_limit"] = rate_of(moved, Clock::now() - start) / kRate;

    // An idle second saves nothing up: the next 100 ms move at most 100 ms' worth.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::atomic<std::uint64_t> after_idle{0};
    asio::co_spawn(io,
                   paced_job(scheduler, job_entry("h"), std::chrono::milliseconds(100), after_idle),
                   asio::detached);
    io.restart();
    io.run();
    state.counters["after_idle_100ms_vs_limit"] = static_cast<double>(after_idle) / (kRate / 10.0);
  }
}

void BM_TwoJobsShareOneHostRate(benchmark::State& state) {
  for (auto _ : state) {
    Scheduler scheduler(steady_transfer_clock(), nullptr);
    static_cast<void>(scheduler.apply_limits(Limits{8, 4, 0, kRate}));
    asio::io_context io;
    std::atomic<std::uint64_t> first{0};
    std::atomic<std::uint64_t> second{0};
    const auto span = span_of(pace_seconds());
    const auto start = Clock::now();
    asio::co_spawn(io, paced_job(scheduler, job_entry("h"), span, first), asio::detached);
    asio::co_spawn(io, paced_job(scheduler, job_entry("h"), span, second), asio::detached);
    io.run();
    const auto elapsed = Clock::now() - start;
    state.counters["host_rate_vs_limit"] = rate_of(first + second, elapsed) / kRate;
    state.counters["first_job_share"] =
        static_cast<double>(first) / static_cast<double>(first + second);
  }
}

BENCHMARK(BM_OneJobAgainstTheGlobalRate)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TwoJobsShareOneHostRate)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ombrel::transfers

BENCHMARK_MAIN();
