#pragma once

// What the folder benchmarks share: a tree of small files (4 KiB unless
// OMBREL_BENCH_FOLDER_FILE_BYTES says otherwise) in 100 folders beside a private
// sshd that offers one cipher, a core session to it, and OpenSSH's two baselines for copying
// such a tree up or down (`sftp -b` with `put -r` or `get -r`, and `rsync -a` over ssh),
// timed in the same run.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench/bench_transfer_engine.hpp"
#include "bench/ssh_bench_setup.hpp"
#include "commands/command_table.hpp"
#include "ssh/ssh_session.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/sshd_peer.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::bench {

inline constexpr std::size_t kSmallFileFolders = 100;

inline std::size_t small_file_bytes() {
  const char* text = std::getenv("OMBREL_BENCH_FOLDER_FILE_BYTES");
  const long value = text ? std::atol(text) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : 4096;
}

// "N files of S KiB in 100 folders", for a benchmark's label.
inline std::string small_files_label(std::size_t files, std::string_view adjective = "") {
  std::string text = std::to_string(files) + " ";
  if (!adjective.empty()) text += std::string(adjective) + " ";
  const std::size_t bytes = small_file_bytes();
  text += "files of " + (bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                                           : std::to_string(bytes) + " B");
  return text + " in " + std::to_string(kSmallFileFolders) + " folders";
}

// The process's peak resident memory is reset to what it holds now (Linux's clear_refs "5"),
// so that peak_rss_mib() after a run is that run's own peak.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

struct SmallFilesTree {
  test::SshdPeer sshd{bench_cipher_only()};
  // A long run's events are not kept: the process's memory is one of the figures.
  test::CommandHarness harness{commands::build_command_table(), test::EventLog::dropped};
  std::string session_id;
  std::string error;
  std::filesystem::path source;
  std::size_t files = 0;

  explicit SmallFilesTree(std::size_t count) : files(count) {
    const auto known_hosts = harness.root() / "data" / "known_hosts";
    std::filesystem::create_directories(known_hosts.parent_path());
    std::ofstream(known_hosts) << sshd.known_hosts_line() << "\n";
    auto id = connect_with_user_key(harness.app(), sshd, known_hosts);
    if (!id) {
      error = id.error();
      return;
    }
    session_id = *id;
    source = sshd.dir() / "source";
    std::mt19937_64 generator(1);
    std::string content(small_file_bytes(), '\0');
    for (std::size_t i = 0; i < files; ++i) {
      const auto folder = source / ("d" + std::to_string(i % kSmallFileFolders));
      std::filesystem::create_directories(folder);
      for (auto& byte : content) byte = static_cast<char>(generator());
      std::ofstream(folder / ("f" + std::to_string(i)), std::ios::binary) << content;
    }
  }

  std::vector<std::string> ssh_options() const {
    return {"-F", "/dev/null",
            "-i", sshd.user_key().string(),
            "-o", "BatchMode=yes",
            "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null",
            "-c", bench_cipher()};
  }
};

inline std::size_t files_under(const std::filesystem::path& root) {
  std::size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) ++count;
  }
  return count;
}

// Seconds `fn` took, or -1 when it failed.
template <class Fn>
double seconds_of(Fn fn) {
  const auto start = std::chrono::steady_clock::now();
  if (!fn()) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline bool sftp_put_recursive(const SmallFilesTree& p, const std::filesystem::path& target) {
  const auto batch = p.sshd.dir() / "put.batch";
  std::ofstream(batch) << "put -r " << p.source.string() << " " << target.string() << "\n";
  std::vector<std::string> argv{"sftp", "-q", "-P", std::to_string(p.sshd.port())};
  for (const auto& option : p.ssh_options()) argv.push_back(option);
  argv.insert(argv.end(), {"-b", batch.string(), p.sshd.user() + "@127.0.0.1"});
  return test::run_program(argv) == 0 && files_under(target) == p.files;
}

// The remote tree `p.source` copied into the local folder `target`.
inline bool sftp_get_recursive(const SmallFilesTree& p, const std::filesystem::path& target) {
  const auto batch = p.sshd.dir() / "get.batch";
  std::ofstream(batch) << "get -r " << p.source.string() << " " << target.string() << "\n";
  std::vector<std::string> argv{"sftp", "-q", "-P", std::to_string(p.sshd.port())};
  for (const auto& option : p.ssh_options()) argv.push_back(option);
  argv.insert(argv.end(), {"-b", batch.string(), p.sshd.user() + "@127.0.0.1"});
  return test::run_program(argv) == 0 && files_under(target) == p.files;
}

inline std::string rsync_shell(const SmallFilesTree& p) {
  std::string shell = "ssh -p " + std::to_string(p.sshd.port());
  for (const auto& option : p.ssh_options()) shell += " " + option;
  return shell;
}

inline bool rsync_over_ssh(const SmallFilesTree& p, const std::filesystem::path& target) {
  const std::vector<std::string> argv{"rsync",
                                      "-a",
                                      "-e",
                                      rsync_shell(p),
                                      p.source.string() + "/",
                                      p.sshd.user() + "@127.0.0.1:" + target.string() + "/"};
  return test::run_program(argv) == 0 && files_under(target) == p.files;
}

inline bool rsync_from_ssh(const SmallFilesTree& p, const std::filesystem::path& target) {
  const std::vector<std::string> argv{"rsync",
                                      "-a",
                                      "-e",
                                      rsync_shell(p),
                                      p.sshd.user() + "@127.0.0.1:" + p.source.string() + "/",
                                      target.string() + "/"};
  return test::run_program(argv) == 0 && files_under(target) == p.files;
}

// CPU seconds (user and system) this process and, separately, its waited-for children
// (a baseline's client and the `ssh` it runs) have used so far.
inline double cpu_seconds_of(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Seconds `fn` took and the CPU seconds `who` spent meanwhile, or -1 when it failed.
template <class Fn>
std::pair<double, double> seconds_and_cpu_of(int who, Fn fn) {
  const double cpu_before = cpu_seconds_of(who);
  const double seconds = seconds_of(fn);
  return {seconds, cpu_seconds_of(who) - cpu_before};
}

// One round's times against both baselines: the counters "sftp_s", "rsync_s", "<core>_s",
// "<core>_over_sftp" and "<core>_over_rsync"; false (the round skipped with the reason) when
// one of them failed (a negative time).
inline bool record_baselines(benchmark::State& state, double sftp, double rsync, double core,
                             const std::string& core_name, const std::string& core_failure,
                             const std::string& sftp_failure = "sftp put -r failed") {
  if (sftp < 0 || rsync < 0 || core < 0) {
    const std::string why = core < 0 ? core_failure : (sftp < 0 ? sftp_failure : "rsync failed");
    state.SkipWithError(why.c_str());
    return false;
  }
  state.counters["sftp_s"] = sftp;
  state.counters["rsync_s"] = rsync;
  state.counters[core_name + "_s"] = core;
  state.counters[core_name + "_over_sftp"] = core / sftp;
  state.counters[core_name + "_over_rsync"] = core / rsync;
  return true;
}

// The benchmarks' transfer engine, its journal beside the sshd.
inline transfers::TransferEngine& core_engine(const SmallFilesTree& p) {
  return bench_transfer_engine(p.sshd.dir());
}

}  // namespace ombrel::bench
