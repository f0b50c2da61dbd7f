/*
 * Checks the open_web_url, reveal_in_dir and app_data_dir commands through a CommandHarness, with
 * a FakeOpener registered in SetUp and unregistered in TearDown, so nothing is launched and each
 * request is recorded. Failures come back as an object with code "error.fallback" and a detail
 * text, which fallback builds for comparison. The free function app_data_dir_reply builds its own
 * dispatcher around a chosen data directory, so that resolution and creation failures can be
 * reached, which the harness's fixed root does not allow.
 */
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/opener.hpp"
#include "commands/command_table.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::commands {
namespace {

namespace fs = std::filesystem;

// Records what would have been launched.
class FakeOpener final : public app::Opener {
 public:
  Result<void> open_url(const std::string& url) override {
    // Each record is made under mutex_, so calls from different threads cannot race on the
    // vectors. The request is recorded before the failure check, so failed launches are recorded
    // too.
    std::lock_guard lock(mutex_);
    urls.push_back(url);
    if (!failure.empty()) return unexpected(failure);
    return {};
  }
  Result<void> reveal_item(const fs::path& item) override {
    std::lock_guard lock(mutex_);
    items.push_back(item);
    if (!failure.empty()) return unexpected(failure);
    return {};
  }
  std::vector<std::string> urls;
  std::vector<fs::path> items;
  std::string failure;

 private:
  std::mutex mutex_;
};

class SystemCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { app::register_opener(opener_); }
  void TearDown() override { app::register_opener(nullptr); }

  Reply call(const char* name, Json args) {
    auto outcome = harness_.call(name, std::move(args));
    EXPECT_EQ(outcome.replies, 1u);
    return outcome.reply.value_or(Reply{false, "<no reply>"});
  }
  static std::string fallback(std::string_view detail) {
    return Json{{"code", "error.fallback"}, {"detail", detail}}.dump();
  }

  std::shared_ptr<FakeOpener> opener_ = std::make_shared<FakeOpener>();
  test::CommandHarness harness_{build_command_table()};
};

TEST_F(SystemCommandsTest, OpensTheNormalisedAddressThatWasChecked) {
  // Normalisation trims the leading space, lowercases the scheme and host, drops the default port
  // 443, resolves "a/.." and percent-encodes the space. Backslashes in an http address act as
  // slashes.
  EXPECT_EQ(call("open_web_url", {{"url", " HTTPS://Example.COM:443/a/../b c"}}).body, "null");
  EXPECT_EQ(call("open_web_url", {{"url", "http:\\\\h\\x?q=1"}}).body, "null");
  EXPECT_EQ(opener_->urls,
            (std::vector<std::string>{"https://example.com/b%20c", "http://h/x?q=1"}));
}

TEST_F(SystemCommandsTest, RefusesOtherSchemesAndUnparsableText) {
  // Every scheme other than http and https is refused with the same detail.
  for (const char* url : {"file:///etc", "mailto:a@b.c", "javascript:alert(1)", "ombrel://x"}) {
    EXPECT_EQ(call("open_web_url", {{"url", url}}).body,
              fallback("only HTTP and HTTPS URLs are supported"));
  }
  EXPECT_EQ(call("open_web_url", {{"url", "example.com"}}).body,
            fallback("relative URL without a base"));
  EXPECT_EQ(call("open_web_url", {{"url", "http://exa mple.com/"}}).body,
            fallback("invalid domain character"));
  // Refused addresses never reach the opener.
  EXPECT_TRUE(opener_->urls.empty());
  // An opener failure becomes the detail as it stands, with no prefix.
  opener_->failure = "No such file or directory";
  EXPECT_EQ(call("open_web_url", {{"url", "http://h/"}}).body,
            fallback("No such file or directory"));
}

TEST_F(SystemCommandsTest, RevealsTheResolvedItem) {
  const fs::path target = harness_.root() / "target.txt";
  std::ofstream(target).flush();
  // A symlink and a path relative to the working directory must both reach the opener as the same
  // canonical path.
  fs::create_symlink(target, harness_.root() / "link");
  const fs::path relative = fs::relative(target, fs::current_path());
  EXPECT_EQ(call("reveal_in_dir", {{"path", (harness_.root() / "link").string()}}).body, "null");
  EXPECT_EQ(call("reveal_in_dir", {{"path", relative.string()}}).body, "null");
  const fs::path canonical = fs::canonical(target);
  EXPECT_EQ(opener_->items, (std::vector<fs::path>{canonical, canonical}));

  EXPECT_EQ(call("reveal_in_dir", {{"path", (harness_.root() / "missing").string()}}).body,
            fallback("reveal_item_in_dir failed: No such file or directory"));
  // "~" is not expanded; it is looked up as a relative name that does not exist.
  EXPECT_EQ(call("reveal_in_dir", {{"path", "~"}}).body,
            fallback("reveal_item_in_dir failed: No such file or directory"));
  // A NUL would otherwise reveal the item named by the text before it.
  EXPECT_EQ(call("reveal_in_dir", {{"path", target.string() + std::string(1, '\0') + "x"}}).body,
            fallback("reveal_item_in_dir failed: Invalid argument"));
  // Unlike open_web_url, reveal failures are prefixed with "reveal_item_in_dir failed: ".
  opener_->failure = "no file manager";
  EXPECT_EQ(call("reveal_in_dir", {{"path", target.string()}}).body,
            fallback("reveal_item_in_dir failed: no file manager"));
}

TEST_F(SystemCommandsTest, AppDataDirIsCreatedOnceAndReturned) {
  const fs::path data = harness_.root() / "data";
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(call("app_data_dir", Json::object()).body, Json(data.string()).dump());
  EXPECT_TRUE(fs::is_directory(data));
  // A second call, with the directory already present, returns the same path.
  EXPECT_EQ(call("app_data_dir", Json::object()).body, Json(data.string()).dump());
}

// A dispatcher whose data directory is `data_dir`; replies to app_data_dir.
std::string app_data_dir_reply(Result<fs::path> data_dir) {
  Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
  QueueMainThread main_thread;
  test::RecordingEventSink events;
  AppDirectories dirs;
  dirs.data_dir = std::move(data_dir);
  AppHandle app(runtime, main_thread, events, dirs);
  Dispatcher dispatcher(app, build_command_table());
  auto collector = std::make_shared<test::ReplyCollector>();
  dispatcher.dispatch(CommandCall{"app_data_dir", Json::object(),
                                  std::make_shared<const CallingWebview>(test::main_page()),
                                  collector->channel()});
  // Blocks until the dispatcher replies; no reply yields the "<no reply>" body.
  return collector->wait().value_or(Reply{false, "<no reply>"}).body;
}

TEST(SystemCommandsErrors, AppDataDirFailures) {
  const auto fallback = [](const std::string& detail) {
    return Json{{"code", "error.fallback"}, {"detail", detail}}.dump();
  };
  // A resolution error is passed on after the prefix "failed to resolve app data dir: ".
  EXPECT_EQ(app_data_dir_reply(unexpected(std::string("no home directory"))),
            fallback("failed to resolve app data dir: no home directory"));
  test::TempDir dir;
  std::ofstream(dir.path() / "file").flush();
  // A path under a regular file cannot be created, so creation fails with "Not a directory".
  const fs::path under_file = dir.path() / "file" / "sub";
  EXPECT_EQ(app_data_dir_reply(under_file),
            fallback("failed to create " + under_file.string() + ": Not a directory"));
}

}  // namespace
}  // namespace ombrel::commands
