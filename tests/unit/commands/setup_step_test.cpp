/*
 * Exercises setup_app, which runs a fixed sequence of named stages, loads data/config.json into
 * the connection config cache, and registers a TrayState among the managed states. SetupFixture
 * builds the runtime, main-thread queue, event sink and application handle the step needs, and
 * records each stage name through the on_stage hook, so a test can check both the order and where
 * a failing stage stopped. SetupStepTest resets the cache before each test and provides a
 * temporary directory in which config.json can be written. Unresolved directories only print
 * warnings, while a failing tray build ends the step.
 */
#include "commands/setup_step.hpp"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/queue_main_thread.hpp"
#include "connections/config_cache.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::commands {
namespace {

using testing::ElementsAre;

// The stage order a complete run must report; a tray failure stops after the sixth entry, "tray".
const std::vector<std::string> kAllStages = {
    "application-handles", "settings-cache", "transfer-journal", "sync-diagnostics-path",
    "sync-rule-journal",   "tray",           "tray-state",       "system-proxy-watcher"};

// The application handle and managed states the step works on, with chosen directories.
class SetupFixture {
 public:
  explicit SetupFixture(AppDirectories dirs)
      : runtime_(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}),
        app_(runtime_, main_thread_, events_, std::move(dirs)) {}

  Result<void> run(SetupHooks hooks = {}) {
    // Any on_stage the caller passed is replaced, so stages always records what ran.
    hooks.on_stage = [this](std::string_view name) { stages.emplace_back(name); };
    return setup_app(app_, states, hooks);
  }

  ManagedStates states;
  std::vector<std::string> stages;

 private:
  // Declared before app_, so these are constructed before it and destroyed after it, since app_ is
  // built from them.
  Runtime runtime_;
  QueueMainThread main_thread_;
  test::RecordingEventSink events_;
  AppHandle app_;
};

class FakeTrayIcon final : public app::TrayIcon {
 public:
  Result<void> set_menu(const app::TrayMenu&) override { return {}; }
};

class SetupStepTest : public testing::Test {
 protected:
  // The cache is reached through a function rather than a fixture member, so a value left by an
  // earlier test would otherwise pass for one this test loaded.
  void SetUp() override { connections::connection_config_cache().replace(Json()); }

  void write_config(const std::string& text) {
    std::filesystem::create_directories(dir_.path() / "data");
    std::ofstream(dir_.path() / "data" / "config.json") << text;
  }
  AppDirectories dirs() const {
    return {.data_dir = dir_.path() / "data", .log_dir = dir_.path() / "log"};
  }
  // Dereferences the snapshot without a check, so every test expects the cache to hold a value,
  // even a null Json.
  static Json cached() { return *connections::connection_config_cache().snapshot(); }

  test::TempDir dir_;
};

TEST_F(SetupStepTest, RunsEveryStageInOrderAndLoadsConfigIntoTheCache) {
  write_config(R"({"hosts":{"hosts":[{"id":"h1"}]}})");
  SetupFixture setup(dirs());
  // With both directories resolvable, setup must print nothing to stderr.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(setup.run());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(setup.stages, kAllStages);
  EXPECT_EQ(cached(), Json::parse(R"({"hosts":{"hosts":[{"id":"h1"}]}})"));

  auto tray = setup.states.find<app::TrayState>();
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray->hosts().empty());
  EXPECT_TRUE(tray->plugin_items().empty());
  // No build_tray hook was given, so the state exists but holds no icon.
  EXPECT_EQ(tray->with_tray([](app::TrayIcon* icon) { return icon; }), nullptr);
}

TEST_F(SetupStepTest, CacheTakesAnyJsonValueAndIgnoresWhatIsNotJson) {
  struct Case {
    std::optional<std::string> file;
    Json expected;
  };
  // An absent file loads as an empty object and any valid JSON value is taken as is. Broken, empty
  // or non-UTF-8 text leaves the cache at the null the loop resets it to.
  const Case cases[] = {
      {std::nullopt, Json::object()},  // no file reads as "{}"
      {"[1, \"two\"]", Json::parse(R"([1,"two"])")},
      {"{broken", Json()},
      {"", Json()},
      {"\xff{}", Json()},  // not UTF-8: the read fails
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("<absent>"));
    // Reset for each case, so a case that loads nothing shows null rather than the previous case's
    // value.
    connections::connection_config_cache().replace(Json());
    // Removes any file from the previous case; remove on a missing path returns false and does not
    // throw.
    std::filesystem::remove(dir_.path() / "data" / "config.json");
    if (c.file) write_config(*c.file);
    SetupFixture setup(dirs());
    ASSERT_TRUE(setup.run());
    EXPECT_EQ(cached(), c.expected);
  }
}

TEST_F(SetupStepTest, UnresolvedDirectoriesAreReportedAndTheOtherStagesStillRun) {
  // Both directories fail to resolve. The transfer and sync rule journals each warn once, the
  // cache stays null because there is no file to read, and the step still succeeds.
  SetupFixture setup(AppDirectories{.data_dir = unexpected(std::string("no home directory")),
                                    .log_dir = unexpected(std::string("no home directory"))});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(setup.run());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Transfer journal unavailable: error.fallback: no home directory\n"
            "Sync rule journal unavailable: error.fallback: no home directory\n");
  EXPECT_EQ(setup.stages, kAllStages);
  EXPECT_TRUE(cached().is_null());
  EXPECT_NE(setup.states.find<app::TrayState>(), nullptr);
}

TEST_F(SetupStepTest, TheBuiltTrayIsKeptAndATrayFailureEndsTheStep) {
  auto icon = std::make_shared<FakeTrayIcon>();
  SetupFixture built(dirs());
  ASSERT_TRUE(
      built.run({.build_tray = [&]() -> Result<std::shared_ptr<app::TrayIcon>> { return icon; }}));
  EXPECT_EQ(built.states.find<app::TrayState>()->with_tray([](app::TrayIcon* i) { return i; }),
            icon.get());

  SetupFixture failed(dirs());
  auto result = failed.run({.build_tray = []() -> Result<std::shared_ptr<app::TrayIcon>> {
    return unexpected(std::string("icon image could not be decoded"));
  }});
  // The hook's error is returned unchanged, no stage after "tray" runs, and no TrayState is
  // registered.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "icon image could not be decoded");
  EXPECT_THAT(failed.stages,
              ElementsAre("application-handles", "settings-cache", "transfer-journal",
                          "sync-diagnostics-path", "sync-rule-journal", "tray"));
  EXPECT_EQ(failed.states.find<app::TrayState>(), nullptr);
}

}  // namespace
}  // namespace ombrel::commands
