// Bulk upload through a local forward against OpenSSH's `ssh -L` to the same target, in the
// same run. A private sshd on 127.0.0.1; the target is a socket in this process that reads to
// the end and answers with the byte count. Each iteration sends the chosen size through the
// core's forward (a direct-tcpip channel joined to the client's socket on the session's
// thread) and through an `ssh -N -L` started once; a run counts only when every byte arrived.
//
//   OMBREL_BENCH_FORWARD_MIB=512 build/bench/bench_ssh_forward   (default 2, the smoke size)

#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/ssh_bench_setup.hpp"
#include "ssh/forwards/forward_registry.hpp"
#include "ssh/forwards/forward_start.hpp"
#include "ssh/ssh_session.hpp"

extern char** environ;

namespace ombrel {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t upload_mib() { return bench::output_mib_from_env("OMBREL_BENCH_FORWARD_MIB"); }

int listen_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads each connection to its end and answers with the number of bytes it got.
class CountingTarget {
 public:
  CountingTarget() : fd_(listen_loopback(0)), thread_([this] { serve(); }) {}
  ~CountingTarget() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_of(fd_); }

 private:
  void serve() {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      std::uint64_t total = 0;
      for (ssize_t n; (n = ::read(conn, buffer.data(), buffer.size())) > 0;) total += n;
      const std::string answer = std::to_string(total);
      static_cast<void>(::write(conn, answer.data(), answer.size()));
      ::close(conn);
    }
  }
  int fd_;
  std::thread thread_;
};

struct Setup : bench::SshBenchCore {
  test::SshdPeer sshd;
  CountingTarget target;
  std::uint16_t core_port = 0;
  std::uint16_t openssh_port = 0;
  pid_t openssh_pid = -1;

  Setup() {
    const std::string session = connect_with_user_key(sshd);
    if (session.empty()) return;
    ssh::ForwardRequest request{ssh::ForwardKind::kLocal, "127.0.0.1", 0, "127.0.0.1",
                                target.port()};
    auto id = test::run_sync(runtime, ssh::start_port_forward(session, request));
    if (!id) {
      error = id.error();
      return;
    }
    core_port = ssh::forward_registry().find(*id)->actual_port;
    start_openssh();
  }

  void start_openssh() {
    const int probe = listen_loopback(0);
    openssh_port = port_of(probe);
    ::close(probe);
    std::vector<std::string> argv =
        sshd.openssh_command({"-N", "-L",
                              "127.0.0.1:" + std::to_string(openssh_port) +
                                  ":127.0.0.1:" + std::to_string(target.port()),
                              sshd.user() + "@127.0.0.1"});
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawnp(&openssh_pid, "ssh", nullptr, nullptr, args.data(), environ) != 0) {
      error = "ssh did not start";
      return;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      const int fd = connect_loopback(openssh_port);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "ssh -L did not listen";
  }

  ~Setup() {
    if (openssh_pid > 0) {
      ::kill(openssh_pid, SIGTERM);
      ::waitpid(openssh_pid, nullptr, 0);
    }
  }

  // Seconds for the whole upload and the target's answer; negative when bytes went missing.
  double upload(std::uint16_t port) const {
    const std::uint64_t total = upload_mib() << 20;
    const std::string block(1 << 20, 'x');
    const auto start = Clock::now();
    const int fd = connect_loopback(port);
    if (fd < 0) return -1;
    for (std::uint64_t sent = 0; sent < total;) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;
      sent += static_cast<std::uint64_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer(32, '\0');
    std::size_t got = 0;
    for (ssize_t n; (n = ::read(fd, answer.data() + got, answer.size() - got)) > 0;) got += n;
    ::close(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    answer.resize(got);
    return answer == std::to_string(total) ? seconds : -1;
  }
};

void BM_LocalForwardUploadVsOpenSshL(benchmark::State& state) {
  auto setup = bench::make_ssh_setup<Setup>(state);
  if (!setup) return;
  double core = 0;
  double openssh = 0;
  for (auto _ : state) {
    const double c = setup->upload(setup->core_port);
    const double o = setup->upload(setup->openssh_port);
    if (c < 0 || o < 0) {
      state.SkipWithError("bytes went missing");
      return;
    }
    core += c;
    openssh += o;
  }
  const double mib = static_cast<double>(upload_mib()) * static_cast<double>(state.iterations());
  state.counters["core_MiBps"] = mib / core;
  state.counters["openssh_MiBps"] = mib / openssh;
  state.counters["core_vs_openssh"] = openssh / core;
}
BENCHMARK(BM_LocalForwardUploadVsOpenSshL)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
