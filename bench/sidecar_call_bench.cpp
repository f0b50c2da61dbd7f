// Cost of a sidecar call through the core: sequential `sidecar_call`s sent to ombrel-headless
// one line at a time, each waiting for its reply, to a python3 sidecar that echoes its
// params. Baseline, in the same run: the same request lines exchanged with the same sidecar
// directly over its standard input and output.
//
//   OMBREL_BENCH_SIDECAR_CALLS=10000 bench_sidecar_call   (default 200, the smoke size)

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.hpp"

// Declared here because LineChild appends the process's own environment to the child's.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A child whose standard input and output are ours, spoken to one line at a time.
class LineChild {
 public:
  // Spawns argv[0], looked up on PATH, with `env` ahead of the inherited environment; any pipe or
  // spawn failure aborts the process.
  LineChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int to_child[2];
    int from_child[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto 0 and 1 gives the child
    // copies without the flag.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The child's errors are discarded so only replies reach out_.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment(env);
    // Given entries come first, inherited ones after, so a lookup taking the first match sees the
    // given value.
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
      std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The child's ends were closed just above, so out_ reads end once the child exits and in_ is
    // this object's only writer.
    in_ = to_child[1];
    out_ = from_child[0];
  }
  // Closes the child's input first so a child that reads until end of input can exit; only then
  // waits for it and closes its output.
  ~LineChild() {
    ::close(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(out_);
  }

  void send(const std::string& line) {
    // write may take only part of the line, so it loops until all is sent; an error or a zero
    // write aborts.
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t put = ::write(in_, line.data() + done, line.size() - done);
      if (put <= 0) std::abort();
      done += static_cast<std::size_t>(put);
    }
  }

  // Returns the next line without its newline, keeping any bytes past it in buffer_ for the next
  // call; end of output or a read error aborts, so a child that dies mid-reply stops the run.
  std::string read_line() {
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[65536];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got <= 0) std::abort();
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // The next line that starts with `prefix`; others (events) are skipped.
  std::string read_line_starting(const std::string& prefix) {
    // Lines not matching are dropped, not kept for later.
    for (;;) {
      std::string line = read_line();
      if (line.starts_with(prefix)) return line;
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

std::size_t calls_from_env() {
  const char* env = std::getenv("OMBREL_BENCH_SIDECAR_CALLS");
  const std::size_t calls = env != nullptr ? std::strtoul(env, nullptr, 10) : 0;
  // Unset, zero or non-numeric gives 200.
  return calls == 0 ? 200 : calls;
}

// e.g. params(3) is {"n":3}.
std::string params(std::size_t i) { return "{\"n\":" + std::to_string(i) + "}"; }

double run_direct(const std::string& sidecar, std::size_t calls) {
  // Spawned before the timer, so start-up is not counted; the destructor, which waits for exit,
  // runs after the duration is computed, so shutdown is not counted either.
  LineChild child({"python3", sidecar}, {});
  const auto start = Clock::now();
  for (std::size_t i = 1; i <= calls; ++i) {
    // One JSON-RPC 2.0 line per call, e.g. for i = 3:
    // {"id":3,"jsonrpc":"2.0","method":"echo","params":{"n":3}}.
    child.send("{\"id\":" + std::to_string(i) +
               ",\"jsonrpc\":\"2.0\",\"method\":\"echo\",\"params\":" + params(i) + "}\n");
    // The reply is matched as text, with a space after the colon, and the next call is sent only
    // after it arrives.
    if (child.read_line().find("\"id\": " + std::to_string(i)) == std::string::npos) std::abort();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_core(const ombrel::test::TempDir& home, std::size_t calls) {
  // HOME and the XDG data and state folders point into the temp home, where
  // BM_SidecarCallCoreVsDirect put the plugin.
  LineChild headless(
      {OMBREL_HEADLESS_PATH},
      {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home.path() / "data").string(),
       "XDG_STATE_HOME=" + (home.path() / "state").string()});
  // Spawns the sidecar as id 0, before the timer; its reply must contain "ok".
  headless.send(
      R"({"id":0,"cmd":"sidecar_spawn","args":{"pluginId":"bench","binPath":"bin/car","args":[]}})"
      "\n");
  // Lines before the reply, such as events, are skipped by read_line_starting.
  if (headless.read_line_starting("{\"id\":0,").find("\"ok\"") == std::string::npos) std::abort();
  const auto start = Clock::now();
  for (std::size_t i = 1; i <= calls; ++i) {
    const std::string id = std::to_string(i);
    // paramsJson carries the params as a JSON string with escaped quotes; for i = 3 the line is
    // {"id":3,"cmd":"sidecar_call","args":{"pluginId":"bench","method":"echo","paramsJson":"{\"n\":3}"}}.
    headless.send(
        "{\"id\":" + id +
        R"(,"cmd":"sidecar_call","args":{"pluginId":"bench","method":"echo","paramsJson":")" +
        R"({\"n\":)" + id +
        R"(}"}})"
        "\n");
    // The prefix ends in a comma, so the reply to id 1 is not taken for id 10's.
    if (headless.read_line_starting("{\"id\":" + id + ",").find("\"ok\"") == std::string::npos)
      std::abort();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SidecarCallCoreVsDirect(benchmark::State& state) {
  const std::size_t calls = calls_from_env();
  ombrel::test::TempDir home;
  const fs::path source = fs::path(OMBREL_SOURCE_DIR) / "tests/integration/plugin_sidecar.py";
  // Plugin folder for pluginId "bench" under the temp home's data folder; bin/car in it is what
  // sidecar_spawn's binPath names.
  const fs::path bin = home.path() / "data/cn.brightfen.ombrel/plugins/bench/bin";
  fs::create_directories(bin);
  fs::copy_file(source, bin / "car");
  // Executable bits, as the core starts bin/car itself while run_direct goes through python3.
  fs::permissions(bin / "car", fs::perms(0755));
  double direct_seconds = 0;
  double core_seconds = 0;
  for (auto _ : state) {
    direct_seconds += run_direct(source.string(), calls);
    const double core = run_core(home, calls);
    core_seconds += core;
    // Manual time: the reported iteration time is the core run's alone; the direct run enters only
    // the counters.
    state.SetIterationTime(core);
  }
  const double total = static_cast<double>(calls) * static_cast<double>(state.iterations());
  state.counters["calls"] = static_cast<double>(calls);
  // Seconds per call in microseconds, e.g. 0.1 s over 200 calls is 500 µs.
  state.counters["direct_us_per_call"] = direct_seconds / total * 1e6;
  state.counters["core_us_per_call"] = core_seconds / total * 1e6;
  state.counters["core_over_direct"] = core_seconds / direct_seconds;
}

BENCHMARK(BM_SidecarCallCoreVsDirect)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
