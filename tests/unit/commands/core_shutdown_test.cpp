// The core's one shut-down: what each stage finds already ended, and what it ends.

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "base/file_read.hpp"
#include "base/queue_main_thread.hpp"
#include "commands/core_context.hpp"
#include "plugins/plugin_process_registry.hpp"
#include "terminal/pty_registry.hpp"
#include "terminal/pty_session.hpp"
#include "terminal/recorder.hpp"
#include "terminal/recorder_registry.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/temp_dir.hpp"

extern "C" char** environ;

namespace ombrel::commands {
namespace {

// Ended: no such process, or a zombie its new parent has not reaped yet.
bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto state = text.find(") ");
  return state != std::string::npos && text[state + 2] == 'Z';
}

template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 500 && !condition(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

std::string read_text(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  return text ? *text : std::string();
}

pid_t spawn_sleeper() {
  const char* argv[] = {"/bin/sleep", "1000", nullptr};
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  return pid;
}

bool has_event(const test::RecordingEventSink& events, const std::string& name) {
  for (const auto& [event, payload] : events.events()) {
    if (event == name) return true;
  }
  return false;
}

// What each stage found when it started.
struct StageView {
  std::string name;
  bool recording = false;
  bool recorded_text_on_disk = false;
  bool shell_running = false;
  bool background_job_running = false;
  bool terminal_exit_emitted = false;
  bool plugin_process_running = false;
};

TEST(CoreShutdown, EndsRecordingsTerminalsExtensionsThenTheRuntimeInOrder) {
  test::TempDir dir;
  QueueMainThread main_thread;
  test::RecordingEventSink events;
  std::vector<StageView> stages;

  std::shared_ptr<terminal::Recorder> recorder;
  pid_t shell = -1;
  pid_t job = -1;
  pid_t plugin_process = -1;
  std::string pty_id;
  const auto recording = dir.path() / "terminal.log";

  CoreOptions options;
  options.runtime = {.worker_threads = 2, .blocking_threads = 2};
  options.shutdown.on_stage = [&](std::string_view name) {
    stages.push_back(StageView{
        .name = std::string(name),
        .recording = recorder->counters().recording,
        .recorded_text_on_disk = read_text(recording).find("zebra") != std::string::npos,
        .shell_running = !process_ended(shell),
        .background_job_running = !process_ended(job),
        .terminal_exit_emitted = has_event(events, "pty://" + pty_id + "/exit"),
        .plugin_process_running = ::waitpid(plugin_process, nullptr, WNOHANG) == 0,
    });
  };
  CoreContext core(main_thread, events, options);

  // A shell that waits for a line, then starts a job in the background and names both pids.
  const auto pids = dir.path() / "pids";
  terminal::PtySpawnRequest request;
  request.shell = "/bin/sh -c 'read line; echo got-$line; sleep 1000 & echo $$ $! > " +
                  pids.string() + "; wait'";
  auto created = terminal::create_pty_session(core.app(), std::move(request));
  ASSERT_TRUE(created) << created.error();
  pty_id = *created;
  terminal::RecorderOptions recorder_options;
  recorder_options.backend_id = pty_id;
  recorder_options.path = recording.string();
  auto opened = terminal::Recorder::open(std::move(recorder_options));
  ASSERT_TRUE(opened) << opened.error();
  recorder = *opened;
  terminal::recorder_registry().add(recorder);
  // The terminal echoes the line in the first chunk the recording gets.
  ASSERT_TRUE(terminal::write_pty(pty_id, "zebra\n"));
  ASSERT_TRUE(
      eventually([&] { return std::filesystem::exists(pids) && !read_text(pids).empty(); }));
  std::istringstream(read_text(pids)) >> shell >> job;
  ASSERT_GT(shell, 0);
  ASSERT_GT(job, 0);
  ASSERT_TRUE(eventually([&] { return recorder->counters().chunks_written > 0; }));
  plugin_process = spawn_sleeper();
  plugins::plugin_process_registry().insert(
      "shutdown-test", std::make_shared<plugins::PluginProcess>("p", plugin_process, -1));

  core.shutdown();
  core.shutdown();  // a second call does nothing

  std::vector<std::string> names;
  for (const StageView& stage : stages) names.push_back(stage.name);
  ASSERT_EQ(names, (std::vector<std::string>{"commands", "recorders", "terminals", "extensions",
                                             "connections", "ssh", "runtime"}));
  // The recording stopped, its file flushed, while its terminal still ran.
  EXPECT_TRUE(stages[1].recording);
  EXPECT_FALSE(stages[2].recording);
  EXPECT_TRUE(stages[2].recorded_text_on_disk) << read_text(recording);
  EXPECT_TRUE(stages[2].shell_running && stages[2].background_job_running);
  // Every process of the terminal, its background job too, ended before the extensions'
  // turn, and the terminal's exit event was out by then.
  EXPECT_FALSE(stages[3].shell_running);
  EXPECT_FALSE(stages[3].background_job_running);
  EXPECT_TRUE(stages[3].terminal_exit_emitted);
  EXPECT_EQ(terminal::pty_sessions().running_readers(), 0u);
  EXPECT_TRUE(stages[3].plugin_process_running);
  EXPECT_FALSE(stages[4].plugin_process_running);
  EXPECT_TRUE(core.runtime().io().stopped());

  // A call that arrives now is answered at once, and runs nothing.
  test::ReplyCollector replies;
  EXPECT_TRUE(core.dispatcher().dispatch(
      CommandCall{"pty_kill", Json::parse(R"({"ptyId":"x"})"),
                  std::make_shared<const CallingWebview>(test::main_page()), replies.channel()}));
  auto reply = replies.wait(std::chrono::milliseconds(0));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"({"code":"error.fallback","detail":"application is shutting down"})");
}

}  // namespace
}  // namespace ombrel::commands
