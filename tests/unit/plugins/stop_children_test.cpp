#include "plugins/stop_children.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "plugins/plugin_process_registry.hpp"
#include "plugins/sidecar_registry.hpp"

namespace ombrel::plugins {
namespace {

extern "C" char** environ;

// A real child whose standard input is a pipe. The test keeps its own copy of the pipe's
// read end, so it sees the moment the owner closes the write end.
struct Child {
  pid_t pid = -1;
  int stdin_write = -1;
  int observer = -1;
};

Child spawn_child(const char* script) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  const char* argv[] = {"/bin/sh", "-c", script, nullptr};
  Child child;
  EXPECT_EQ(::posix_spawn(&child.pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  child.observer = fds[0];
  child.stdin_write = fds[1];
  return child;
}

bool reaped(pid_t pid) {
  // ECHILD: the pid is no longer our unreaped child (not running, not a zombie).
  return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

TEST(StopExtensionChildren, StopsSidecarsBeforeProcessesAndReapsEveryChild) {
  std::vector<Child> sidecars = {spawn_child("exec sleep 30"), spawn_child("exec sleep 30")};
  std::vector<Child> processes = {spawn_child("exec sleep 30"), spawn_child("exit 0"),
                                  spawn_child("exec sleep 30")};
  // Let the short-lived one end (left unreaped) so the kill finds it already exited.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, processes[1].pid, &info, WEXITED | WNOWAIT), 0);

  asio::io_context io;
  auto waiting_call = std::make_shared<ReplySlot>();
  std::vector<std::shared_ptr<PluginProcess>> handles;
  for (std::size_t i = 0; i < sidecars.size(); ++i) {
    auto handle = std::make_shared<SidecarHandle>(sidecars[i].pid, sidecars[i].stdin_write);
    if (i == 0) {
      handle->pending()->add(7, waiting_call, PendingReplies::Clock::now() + std::chrono::minutes(1),
                             io.get_executor());
    }
    sidecar_registry().insert("plugin-" + std::to_string(i), handle);
  }
  for (std::size_t i = 0; i < processes.size(); ++i) {
    handles.push_back(std::make_shared<PluginProcess>("p", processes[i].pid, processes[i].stdin_write));
    plugin_process_registry().insert("proc-" + std::to_string(i), handles.back());
  }

  // When the first plugin process loses its standard input, every sidecar must be gone.
  std::atomic<int> sidecars_gone_at_first_process{-1};
  std::thread watcher([&] {
    std::vector<pollfd> fds;
    for (const Child& p : processes) fds.push_back({p.observer, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 10'000) <= 0) return;
    int count = 0;
    for (const Child& s : sidecars) count += gone(s.pid) ? 1 : 0;
    sidecars_gone_at_first_process = count;
  });

  stop_extension_children();
  watcher.join();

  EXPECT_EQ(sidecars_gone_at_first_process.load(), 2);
  for (const Child& c : sidecars) EXPECT_TRUE(reaped(c.pid)) << c.pid;
  EXPECT_TRUE(reaped(processes[0].pid));
  EXPECT_TRUE(reaped(processes[2].pid));
  // One that had ended is left to its waiter, which reports how it ended.
  EXPECT_FALSE(reaped(processes[1].pid));
  ::waitpid(processes[1].pid, nullptr, 0);
  EXPECT_TRUE(sidecar_registry().ids().empty());
  EXPECT_TRUE(plugin_process_registry().ids().empty());
  ReplyWait outcome = ReplyWait::kReplied;
  auto wait = [&]() -> asio::awaitable<void> {
    Json reply;
    outcome = co_await waiting_call->wait(reply);
  };
  asio::co_spawn(io, wait, asio::detached);
  io.run();
  EXPECT_EQ(outcome, ReplyWait::kClosed);
  EXPECT_TRUE(handles[0]->killed());
  EXPECT_FALSE(handles[1]->killed()) << "a process that had already exited was not killed";
  EXPECT_TRUE(handles[2]->killed());
  for (auto* group : {&sidecars, &processes}) {
    for (const Child& c : *group) ::close(c.observer);
  }
}

TEST(StopExtensionChildren, LeavesChildrenTakenByTheirReaderAloneAndIgnoresUnknownIds) {
  Child child = spawn_child("exec sleep 30");
  auto handle = std::make_shared<SidecarHandle>(child.pid, child.stdin_write);
  sidecar_registry().insert("reader-took-it", handle);
  auto taken = handle->child()->take();  // as the reader does at end of output
  ASSERT_TRUE(taken.has_value());
  ASSERT_EQ(taken->pid, child.pid);

  kill_sidecar("no-such-plugin");
  kill_plugin_process("no-such-process");
  stop_extension_children();

  EXPECT_TRUE(sidecar_registry().ids().empty());
  EXPECT_EQ(::waitpid(child.pid, nullptr, WNOHANG), 0) << "the reader's child was signalled";
  ::kill(child.pid, SIGKILL);
  ::waitpid(child.pid, nullptr, 0);
  ::close(child.observer);
}

}  // namespace
}  // namespace ombrel::plugins
