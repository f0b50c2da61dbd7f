/*
 * Tests the read_clipboard_text and write_clipboard_text commands through a command harness, with
 * FakeClipboard registered in place of a window system's clipboard. The fake keeps written text in
 * held, queues each read callback in waiting and answers them only when answer() is called, so a
 * test can check that a read gives no reply until the selection's owner answers. Errors reach the
 * page as error.fallback bodies that carry the clipboard's message.
 */
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/clipboard.hpp"
#include "commands/command_table.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::app {
namespace {

class FakeClipboard final : public Clipboard {
 public:
  Result<void> write_text(const std::string& text) override {
    // A set failure rejects the write before held changes, so held keeps the last text that got
    // through.
    if (!failure.empty()) return unexpected(failure);
    held = text;
    return {};
  }
  // Answers later, as another program owning the selection would.
  void read_text(TextDone done) override { waiting.push_back(std::move(done)); }
  void answer() {
    // exchange empties waiting before the loop runs, so a callback that starts another read is
    // queued for the next answer instead of growing the vector being walked.
    for (auto& done : std::exchange(waiting, {})) {
      // Order of answers: a failure wins over any held text, and with nothing held the read fails
      // with "the clipboard holds no text".
      if (!failure.empty()) {
        done(unexpected(failure));
      } else if (!held) {
        done(unexpected(std::string("the clipboard holds no text")));
      } else {
        done(*held);
      }
    }
  }
  std::vector<TextDone> waiting;
  std::optional<std::string> held;
  std::string failure;
};

class ClipboardCommandsTest : public testing::Test {
 protected:
  // Clears the registration so that a clipboard from one test does not reach the next, such as the
  // test that expects none.
  void TearDown() override { register_clipboard(nullptr); }
  std::string call(const char* name, Json args) {
    auto outcome = harness_.call(name, std::move(args));
    // Every command must reply exactly once.
    EXPECT_EQ(outcome.replies, 1u);
    return outcome.reply ? outcome.reply->body : "<no reply>";
  }
  // A read is taken at once and answered only when the clipboard's owner answers.
  std::string read(FakeClipboard& clipboard) {
    auto collector = std::make_shared<test::ReplyCollector>();
    commands::CommandCall call{"read_clipboard_text", Json::object(),
                               std::make_shared<const CallingWebview>(test::main_page()),
                               collector->channel()};
    // The dispatcher must accept the call, and no reply may exist before answer() runs.
    EXPECT_TRUE(harness_.dispatcher().dispatch(std::move(call)));
    EXPECT_EQ(collector->count(), 0u);
    clipboard.answer();
    auto reply = collector->wait();
    EXPECT_EQ(collector->count(), 1u);
    return reply ? reply->body : "<no reply>";
  }
  // Body of a failed call, e.g. fallback("x") gives {"code":"error.fallback","detail":"x"}.
  static std::string fallback(std::string_view detail) {
    return Json{{"code", "error.fallback"}, {"detail", detail}}.dump();
  }
  test::CommandHarness harness_{commands::build_command_table()};
};

TEST_F(ClipboardCommandsTest, TextGoesThroughTheRegisteredClipboard) {
  auto clipboard = std::make_shared<FakeClipboard>();
  register_clipboard(clipboard);
  EXPECT_EQ(read(*clipboard), fallback("the clipboard holds no text"));
  EXPECT_EQ(call("write_clipboard_text", {{"text", "剪贴板 ✓\nline 2"}}), "null");
  EXPECT_EQ(clipboard->held, "剪贴板 ✓\nline 2");
  EXPECT_EQ(read(*clipboard), Json("剪贴板 ✓\nline 2").dump());
  clipboard->failure = "selection owner vanished";
  EXPECT_EQ(call("write_clipboard_text", {{"text", "x"}}), fallback("selection owner vanished"));
  EXPECT_EQ(read(*clipboard), fallback("selection owner vanished"));
}

TEST_F(ClipboardCommandsTest, WithoutAClipboardBothCommandsSaySo) {
  EXPECT_EQ(call("write_clipboard_text", {{"text", "x"}}),
            fallback("no clipboard: this process has no window system"));
  EXPECT_EQ(call("read_clipboard_text", Json::object()),
            fallback("no clipboard: this process has no window system"));
  // A missing text key fails with the argument message, not the no-clipboard one, even though no
  // clipboard is registered.
  EXPECT_EQ(call("write_clipboard_text", Json::object()),
            Json("invalid argument `text` for command `write_clipboard_text`: missing required key")
                .dump());
}

}  // namespace
}  // namespace ombrel::app
