// Cost of the dispatcher's path for one inline call: finding the name by a linear scan in
// registration order, reading the arguments and forming the reply. Baseline: the same
// body called directly, and a call whose command is registered first.

#include <benchmark/benchmark.h>

#include "base/app_error.hpp"
#include "commands/command_table.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::commands {
namespace {

Expected<std::uint16_t, AppError> echo(std::uint16_t cols) { return cols; }

CommandEntry probe_entry() { return inline_command("bench_probe", echo, Required<std::uint16_t>{"cols"}); }

void run_dispatch(benchmark::State& state, std::vector<CommandEntry> table) {
  test::CommandHarness harness(std::move(table));
  const Json payload = {{"cols", 80}};
  for (auto _ : state) {
    auto outcome = harness.call("bench_probe", payload);
    benchmark::DoNotOptimize(outcome);
  }
}

void BM_DirectCallBaseline(benchmark::State& state) {
  const Json payload = {{"cols", 80}};
  for (auto _ : state) {
    auto value = read_json_as<std::uint16_t>(payload.at("cols"));
    Reply reply = to_reply(echo(*value));
    benchmark::DoNotOptimize(reply);
  }
}

void BM_DispatchRegisteredFirst(benchmark::State& state) {
  std::vector<CommandEntry> table{probe_entry()};
  for (auto& entry : build_command_table()) table.push_back(std::move(entry));
  run_dispatch(state, std::move(table));
}

void BM_DispatchRegisteredLast(benchmark::State& state) {
  auto table = build_command_table();
  table.push_back(probe_entry());
  run_dispatch(state, std::move(table));
}

void BM_ParseAppErrorKnownCode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_app_error("sftp.sync_cancelled: by user"));
}

void BM_ParseAppErrorFallback(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_app_error("failed to read /x: permission denied"));
}

BENCHMARK(BM_DirectCallBaseline);
BENCHMARK(BM_DispatchRegisteredFirst);
BENCHMARK(BM_DispatchRegisteredLast);
BENCHMARK(BM_ParseAppErrorKnownCode);
BENCHMARK(BM_ParseAppErrorFallback);

}  // namespace
}  // namespace ombrel::commands

BENCHMARK_MAIN();
