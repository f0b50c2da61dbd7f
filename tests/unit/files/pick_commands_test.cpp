/*
 * Drives the three local pick commands through the command harness with a scripted dialog service,
 * and checks both what each command asks the dialog for and what it replies. The fixture registers
 * the shared ScriptedDialogs in SetUp and clears the registration in TearDown, so tests reach it
 * only through the app-wide registry. Each call must produce exactly one reply and leaves its
 * request recorded, so a test can inspect the last dialog shown. A final test checks the glob
 * helper on its own, without the fixture.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_dialogs.hpp"
#include "commands/command_table.hpp"
#include "desktop/dialog_patterns.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::files {
namespace {

using app::FileDialogFilter;
using app::FileDialogKind;
using app::FileDialogRequest;

// Answers every dialog with the scripted answer, or drops its completion when told to, as a
// service that could not show the dialog would.
class ScriptedDialogs final : public app::FileDialogs {
 public:
  // The request is recorded before answering, so a test can inspect it even when the completion is
  // dropped.
  void show(FileDialogRequest request, Done done) override {
    requests.push_back(std::move(request));
    if (!drop) done(answer);
  }
  std::vector<FileDialogRequest> requests;
  std::optional<std::string> answer;
  bool drop = false;
};

class PickCommandsTest : public testing::Test {
 protected:
  void SetUp() override { app::register_file_dialogs(dialogs_); }
  void TearDown() override { app::register_file_dialogs(nullptr); }

  // Fails the test unless the command replied exactly once. A missing reply reads as "<no reply>",
  // so the comparison still prints something.
  std::string call(const char* name, Json args) {
    auto outcome = harness_.call(name, std::move(args));
    EXPECT_EQ(outcome.replies, 1u);
    return outcome.reply ? outcome.reply->body : "<no reply>";
  }
  const FileDialogRequest& last_request() const { return dialogs_->requests.back(); }
  // Builds the JSON body the harness returns for an error.fallback failure, so tests can compare
  // whole replies.
  static std::string fallback(std::string_view detail) {
    return Json{{"code", "error.fallback"}, {"detail", detail}}.dump();
  }

  // Members are built in declaration order, so the harness exists before main_thread_ takes its
  // main thread from it.
  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  test::CommandHarness harness_{commands::build_command_table()};
  test::MainThreadRunner main_thread_{harness_.main_thread()};
};

TEST_F(PickCommandsTest, OpenDialogFiltersAreGlobsOfTheExtensions) {
  dialogs_->answer = "/home/u/rec one.cast";
  EXPECT_EQ(call("pick_local_file", {{"extensions", {"cast", ".txt"}}}),
            Json("/home/u/rec one.cast").dump());
  EXPECT_EQ(last_request().kind, FileDialogKind::kPickFile);
  // Open filters pass each extension through the glob rule as given: "cast" becomes "*.cast",
  // while ".txt" gains "*." in front and reads "*..txt".
  EXPECT_EQ(last_request().filters,
            (std::vector<FileDialogFilter>{{"Recordings", {"*.cast", "*..txt"}}}));

  // A missing key, an empty array and null all give a request with no filters.
  for (Json args :
       {Json::object(), Json{{"extensions", Json::array()}}, Json{{"extensions", nullptr}}}) {
    call("pick_local_file", args);
    EXPECT_TRUE(last_request().filters.empty()) << args.dump();
  }
}

TEST_F(PickCommandsTest, SaveDialogTakesNameAndExtensionsAsGiven) {
  dialogs_->answer = "/tmp/out.cast";
  EXPECT_EQ(call("pick_local_save_path", {{"defaultName", "rec.cast"}, {"extensions", {"cast"}}}),
            Json("/tmp/out.cast").dump());
  EXPECT_EQ(last_request().kind, FileDialogKind::kSavePath);
  EXPECT_EQ(last_request().file_name, "rec.cast");
  // The save dialog uses a "Files" filter with the extensions unchanged, not turned into globs.
  EXPECT_EQ(last_request().filters, (std::vector<FileDialogFilter>{{"Files", {"cast"}}}));

  call("pick_local_save_path", {{"defaultName", ""}});
  EXPECT_EQ(last_request().file_name, "");
  EXPECT_TRUE(last_request().filters.empty());
}

TEST_F(PickCommandsTest, DismissalIsNullAndUndecodablePathsAreReplaced) {
  dialogs_->answer = std::nullopt;
  EXPECT_EQ(call("pick_local_dir", Json::object()), "null");
  EXPECT_EQ(last_request().kind, FileDialogKind::kPickFolder);
  EXPECT_EQ(call("pick_local_file", Json::object()), "null");
  EXPECT_EQ(call("pick_local_save_path", Json::object()), "null");

  // A byte that is not valid UTF-8 comes back as U+FFFD instead of failing the command.
  dialogs_->answer = std::string("/tmp/caf\xE9");
  EXPECT_EQ(call("pick_local_dir", Json::object()), Json("/tmp/caf\uFFFD").dump());
}

TEST_F(PickCommandsTest, ALostAnswerFailsWithTheDialogsChannelText) {
  const std::pair<const char*, const char*> cases[] = {
      {"pick_local_dir", "folder dialog channel closed: channel closed"},
      {"pick_local_file", "file dialog channel closed: channel closed"},
      {"pick_local_save_path", "save dialog channel closed: channel closed"},
  };
  // With the completion dropped, each command fails with the channel text for its own dialog kind.
  dialogs_->drop = true;
  for (const auto& [name, detail] : cases) EXPECT_EQ(call(name, Json::object()), fallback(detail));
  // Clearing the registration gives the same failure text as a service that never answers.
  app::register_file_dialogs(nullptr);
  for (const auto& [name, detail] : cases) EXPECT_EQ(call(name, Json::object()), fallback(detail));
}

TEST(DialogGlobPatternTest, BareExtensionsBecomeGlobs) {
  const std::pair<const char*, const char*> cases[] = {{"cast", "*.cast"},
                                                       {"tar.gz", "*.tar.gz"},
                                                       {"*.txt", "*.txt"},
                                                       {"log?", "log?"},
                                                       {"[ab]c", "[ab]c"}};
  // In these cases only a bare name gets "*." prepended; anything holding *, ? or [ is kept as
  // written.
  for (const auto& [pattern, glob] : cases) EXPECT_EQ(desktop::dialog_glob_pattern(pattern), glob);
}

}  // namespace
}  // namespace ombrel::files
