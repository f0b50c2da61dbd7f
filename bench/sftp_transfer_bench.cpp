// A file's get and put through our SFTP client (open, reads or writes pipelined, close;
// the local file on disk) against OpenSSH's `sftp -R 64 -B 32768` get and put of the same
// file on the same sshd in the same run, directly and through one jump host (a second
// private sshd; OpenSSH goes through it with ProxyJump). The servers offer one cipher, so
// both clients use it (printed in the label; OMBREL_BENCH_CIPHER picks it). The caller side
// reads and writes 64 KiB at a time, as the transfer workers do.
//
// The transfer workers' single-file road (start command, runner, worker, partial, commit,
// the journal written on disk) is timed against the same OpenSSH baselines; the download's
// full sync of its partial, which `sftp` does not do, is timed on its own beside it.
//
//   OMBREL_BENCH_SFTP_MIB=1024 build/bench/bench_sftp_transfer   (default 2, the smoke size)
//   OMBREL_BENCH_CIPHER=aes128-gcm@openssh.com ...               (default chacha20-poly1305)

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "bench/bench_transfer_engine.hpp"
#include "bench/chunk_counting_sink.hpp"
#include "bench/jump_chain.hpp"
#include "bench/ssh_bench_setup.hpp"
#include "commands/command_table.hpp"
#include "sftp/remote_file_io.hpp"
#include "sftp/sftp_requests.hpp"
#include "sftp/sftp_session.hpp"
#include "ssh/ssh_session.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"
#include "transfers/start_commands.hpp"

namespace ombrel {
namespace {

// The piece size of client_get's reads and client_put's writes, and the block size in which Peer
// writes the source file.
constexpr std::size_t kPiece = 64 * 1024;
// OpenSSH's host names in the peer's client configuration.
constexpr const char* kDirectHost = "target";
// Both names are Host blocks in openssh_config; kJumpedHost reaches the same sshd through the jump
// server.
constexpr const char* kJumpedHost = "target-via-jump";

// A `Host` block of OpenSSH's client configuration for `server`: key login, no prompts, no
// known hosts kept, only the benchmark's cipher.
std::string openssh_host(const char* name, const test::SshdPeer& server) {
  return std::string("Host ") + name + "\n  HostName 127.0.0.1\n  Port " +
         std::to_string(server.port()) + "\n  User " + server.user() + "\n  IdentityFile " +
         server.user_key().string() +
         "\n  IdentitiesOnly yes\n  BatchMode yes\n  StrictHostKeyChecking no\n"
         "  UserKnownHostsFile /dev/null\n  LogLevel ERROR\n  Ciphers " +
         bench::bench_cipher() + "\n";
}

// Setup shared by every benchmark here: the target sshd, a jump sshd, a harness holding a core
// session for the direct and the jumped path, OpenSSH's configuration for the baselines and the
// source file. A failed connection stops the constructor early, leaving its reason in `error` and
// nothing else set.
struct Peer {
  test::SshdPeer sshd{bench::bench_cipher_only()};
  // The jump server offers the same single cipher, so both hops of the jumped path use it.
  test::SshdPeer jump{bench::bench_cipher_only()};
  test::CommandHarness harness{commands::build_command_table()};
  std::string session_id;
  std::string jumped_session_id;  // to `sshd` through `jump`
  std::string error;
  std::filesystem::path source;
  std::filesystem::path openssh_config;
  // Size of the source file; each transfer's result is checked against it and finish reports
  // throughput from it.
  std::size_t bytes = 0;

  Peer() {
    // The core's known_hosts file holds both servers' lines, since the jumped connection reaches
    // both.
    const auto known_hosts = harness.root() / "data" / "known_hosts";
    std::filesystem::create_directories(known_hosts.parent_path());
    std::ofstream(known_hosts) << sshd.known_hosts_line() << "\n"
                               << jump.known_hosts_line() << "\n";
    auto id = bench::connect_with_user_key(harness.app(), sshd, known_hosts);
    // Profile "target" on sshd with the jump chain ["j1"], where "j1" is a key profile for the
    // jump server.
    auto jumped = bench::connect_profile(harness.app(), bench::key_profile("target", sshd, {"j1"}),
                                         Json::array({bench::key_profile("j1", jump)}));
    if (!id || !jumped) {
      error = !id ? id.error() : jumped.error();
      return;
    }
    session_id = *id;
    jumped_session_id = *jumped;
    openssh_config = sshd.dir() / "openssh_config";
    // Three Host blocks; the ProxyJump line follows the kJumpedHost block and so belongs to it,
    // sending OpenSSH to sshd through the "jump" block.
    std::ofstream(openssh_config) << openssh_host(kDirectHost, sshd) << openssh_host("jump", jump)
                                  << openssh_host(kJumpedHost, sshd) << "  ProxyJump jump\n";
    // MiB to bytes, e.g. 2 << 20 = 2097152.
    bytes = bench::output_mib_from_env("OMBREL_BENCH_SFTP_MIB") << 20;
    source = sshd.dir() / "source.bin";
    std::ofstream out(source, std::ios::binary);
    std::mt19937_64 generator(1);
    std::vector<std::uint64_t> block(kPiece / 8);
    // Random 64-bit words in 64 KiB pieces; min trims the last piece so the file holds exactly
    // `bytes`.
    for (std::size_t written = 0; written < bytes; written += kPiece) {
      for (auto& word : block) word = generator();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(std::min(kPiece, bytes - written)));
    }
  }

  // Results go in the sshd's directory, which serves as both remote and local path since the
  // server runs on this machine.
  std::filesystem::path target(const char* name) const { return sshd.dir() / name; }

  // `sftp` running `batch` against `host` (kDirectHost or kJumpedHost), 64 requests of
  // 32 KiB in flight.
  std::vector<std::string> sftp_command(const std::filesystem::path& batch,
                                        const char* host) const {
    // -F makes sftp read only the benchmark's configuration and -b runs the batch file without
    // prompts.
    return {"sftp", "-q",    "-F", openssh_config.string(), "-R", "64",
            "-B",   "32768", "-b", batch.string(),          host};
  }

  // The core session for the direct or the jumped path.
  const std::string& session(bool via_jump) const {
    return via_jump ? jumped_session_id : session_id;
  }
};

// Returns the one Peer built on the first call and shared by every benchmark in the process, or
// null after marking `state` skipped when sshd is missing or setup failed; the sshd check runs
// first, so no Peer is built without sshd.
Peer* peer(benchmark::State& state) {
  if (!test::SshdPeer::available()) {
    state.SkipWithError("sshd is not installed");
    return nullptr;
  }
  // Function-local static: built once, during the first benchmark that calls peer.
  static Peer* shared = bench::kept_for_run(new Peer());
  if (!shared->error.empty()) {
    state.SkipWithError(shared->error.c_str());
    return nullptr;
  }
  return shared;
}

bool same_size(const std::filesystem::path& path, std::size_t bytes) {
  std::error_code error;
  // With an error_code, file_size reports a missing file through `error` instead of throwing, so a
  // failed transfer yields false rather than ending the run.
  return std::filesystem::file_size(path, error) == bytes && !error;
}

void finish(benchmark::State& state, const Peer& p) {
  // Bytes per iteration times iterations, so the report shows a throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes));
  state.SetLabel(std::string(bench::bench_cipher()) + ", " + std::to_string(p.bytes >> 20) +
                 " MiB");
}

// Open, read ahead in the client while the caller takes 64 KiB at a time, close.
asio::awaitable<Result<void>> client_get(std::string session_id, std::string remote,
                                         std::string local) {
  auto session = co_await sftp::open_sftp_session(session_id);
  // Session errors are formatted to the string error of Result.
  if (!session) co_return unexpected(format_app_error(session.error()));
  auto handle = co_await sftp::open_remote_file(session->client(), remote, sftp::kOpenRead);
  if (!handle) co_return unexpected(handle.error());
  // The reader reads ahead on the shared client while this loop takes 64 KiB at a time; its close
  // at the end closes the remote handle.
  sftp::RemoteFileReader reader(session->shared_client(), *handle);
  std::FILE* out = std::fopen(local.c_str(), "wb");
  if (out == nullptr) co_return unexpected(std::string("cannot write ") + local);
  for (;;) {
    auto piece = co_await reader.read(kPiece);
    if (!piece) {
      // The local file is closed on every exit path, the error one included.
      std::fclose(out);
      co_return unexpected(piece.error());
    }
    // An empty piece marks the end of the remote file.
    if (piece->empty()) break;
    std::fwrite(piece->data(), 1, piece->size(), out);
  }
  std::fclose(out);
  // The remote close's result is the coroutine's result, so a failed close also fails the
  // benchmark.
  co_return co_await reader.close();
}

asio::awaitable<Result<void>> client_put(std::string session_id, std::string local,
                                         std::string remote) {
  auto session = co_await sftp::open_sftp_session(session_id);
  if (!session) co_return unexpected(format_app_error(session.error()));
  auto handle = co_await sftp::open_remote_file(
      session->client(), remote, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate);
  if (!handle) co_return unexpected(handle.error());
  sftp::RemoteFileWriter writer(session->shared_client(), *handle);
  std::FILE* in = std::fopen(local.c_str(), "rb");
  if (in == nullptr) co_return unexpected(std::string("cannot read ") + local);
  std::string buffer(kPiece, '\0');
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    // fread returns 0 at end of file, ending the loop; a short final read is sent as just its n
    // bytes.
    if (n == 0) break;
    if (auto written = co_await writer.write(std::string_view(buffer).substr(0, n)); !written) {
      std::fclose(in);
      co_return written;
    }
  }
  std::fclose(in);
  // As in client_get, the remote close's result decides the outcome.
  co_return co_await writer.close();
}

void client_get_bench(benchmark::State& state, bool via_jump) {
  Peer* p = peer(state);
  if (p == nullptr) return;
  // The same local file is written each iteration and checked against the source's size.
  const auto target = p->target("client_get.bin");
  for (auto _ : state) {
    auto got =
        test::run_sync(p->harness.app().runtime(),
                       client_get(p->session(via_jump), p->source.string(), target.string()));
    // A failed or short transfer ends the benchmark with the reason, rather than timing further
    // iterations.
    if (!got || !same_size(target, p->bytes)) {
      state.SkipWithError(got ? "short download" : got.error().c_str());
      return;
    }
  }
  finish(state, *p);
}

void client_put_bench(benchmark::State& state, bool via_jump) {
  Peer* p = peer(state);
  if (p == nullptr) return;
  const auto target = p->target("client_put.bin");
  for (auto _ : state) {
    auto put =
        test::run_sync(p->harness.app().runtime(),
                       client_put(p->session(via_jump), p->source.string(), target.string()));
    if (!put || !same_size(target, p->bytes)) {
      state.SkipWithError(put ? "short upload" : put.error().c_str());
      return;
    }
  }
  finish(state, *p);
}

void openssh_transfer(benchmark::State& state, const char* verb, const char* name,
                      const char* host) {
  Peer* p = peer(state);
  if (p == nullptr) return;
  const auto target = p->target(name);
  // Written once before the loop: one get or put between source and target, both local paths since
  // the server is.
  const auto batch = p->target((std::string(name) + ".batch").c_str());
  std::ofstream(batch) << verb << " " << p->source.string() << " " << target.string() << "\n";
  const auto argv = p->sftp_command(batch, host);
  for (auto _ : state) {
    // The whole sftp process, start-up, connection and authentication included, falls in the
    // iteration time.
    if (test::run_program(argv) != 0 || !same_size(target, p->bytes)) {
      state.SkipWithError("sftp failed");
      return;
    }
  }
  finish(state, *p);
}

transfers::TransferEngine& worker_engine(const Peer& p) {
  return bench::bench_transfer_engine(p.sshd.dir());
}

void worker_transfer(benchmark::State& state, transfers::TransferDirection direction,
                     const char* name) {
  Peer* p = peer(state);
  if (p == nullptr) return;
  transfers::TransferEngine& engine = worker_engine(*p);
  const auto target = p->target(name);
  AppHandle& app = p->harness.app();
  for (auto _ : state) {
    // Removed before each start so the size check can only see this iteration's result.
    std::filesystem::remove(target);
    transfers::StartEnv env{engine, app.events(), app.runtime().executor()};
    // Both directions use the direct session; upload copies source to target on the server,
    // download copies the server's source to target.
    auto id = direction == transfers::TransferDirection::kUpload
                  ? transfers::sftp_upload_in(env, p->session_id, p->source.string(),
                                              target.string(), std::nullopt)
                  : transfers::sftp_download_in(env, p->session_id, p->source.string(),
                                                target.string(), std::nullopt);
    if (!id) {
      state.SkipWithError(id.error().c_str());
      return;
    }
    // The started transfer's registry entry; polling `running` every 200 µs makes the iteration
    // last until the transfer has finished.
    const transfers::TransferHandle entry = engine.board.registry.find(*id);
    while (entry->running.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // An error recorded on the entry, or a target of the wrong size, ends the benchmark.
    if (auto error = entry->error().get(); error || !same_size(target, p->bytes)) {
      state.SkipWithError(error ? error->c_str() : "short transfer");
      return;
    }
  }
  finish(state, *p);
}

void BM_WorkerUpload(benchmark::State& state) {
  worker_transfer(state, transfers::TransferDirection::kUpload, "worker_upload.bin");
}
void BM_WorkerDownload(benchmark::State& state) {
  worker_transfer(state, transfers::TransferDirection::kDownload, "worker_download.bin");
}

// Only the full sync of a file the size of the download's partial, freshly written.
void BM_PartialFsync(benchmark::State& state) {
  Peer* p = peer(state);
  if (p == nullptr) return;
  const auto path = p->target("fsync.bin");
  for (auto _ : state) {
    // The copy and the open are outside the timing, so only fsync of a freshly written file the
    // source's size is timed.
    state.PauseTiming();
    std::filesystem::copy_file(p->source, path, std::filesystem::copy_options::overwrite_existing);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    state.ResumeTiming();
    const int synced = ::fsync(fd);
    ::close(fd);
    // Both are checked after the close, so the descriptor is never left open.
    if (fd < 0 || synced != 0) {
      state.SkipWithError("fsync failed");
      return;
    }
  }
  finish(state, *p);
}

void BM_OpenSshGet(benchmark::State& state) {
  openssh_transfer(state, "get", "openssh_get.bin", kDirectHost);
}
void BM_OpenSshPut(benchmark::State& state) {
  openssh_transfer(state, "put", "openssh_put.bin", kDirectHost);
}
void BM_ClientGet(benchmark::State& state) { client_get_bench(state, false); }
void BM_ClientPut(benchmark::State& state) { client_put_bench(state, false); }

void BM_OpenSshGetViaJump(benchmark::State& state) {
  openssh_transfer(state, "get", "openssh_get.bin", kJumpedHost);
}
void BM_OpenSshPutViaJump(benchmark::State& state) {
  openssh_transfer(state, "put", "openssh_put.bin", kJumpedHost);
}
void BM_ClientGetViaJump(benchmark::State& state) { client_get_bench(state, true); }
void BM_ClientPutViaJump(benchmark::State& state) { client_put_bench(state, true); }

// UseRealTime because the transfers run on other threads and processes, which the benchmark
// thread's CPU time would miss; each OpenSSH baseline is registered right before its core
// counterpart so they run in pairs.
BENCHMARK(BM_OpenSshGet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientGet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSshPut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientPut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSshGetViaJump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientGetViaJump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSshPutViaJump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientPutViaJump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorkerUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorkerDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PartialFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
