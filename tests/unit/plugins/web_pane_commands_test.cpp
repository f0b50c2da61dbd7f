/*
 * Runs the web pane commands from the built command table through a harness. They work against an
 * in-memory window shell and an opener that records URLs; both are registered before each test and
 * cleared after it. The tests check that only the main page may call the commands, and that bounds
 * and URLs are validated before any pane is made. They also check that sync hides in place or
 * shows at new bounds, and that a missing pane is ignored except when opening it externally.
 * Opening externally uses the pane's current address, normalised. With no shell registered, the
 * commands fail.
 */
#include "plugins/web_pane_commands.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <mutex>

#include "app/opener.hpp"
#include "app/web_pane_shell.hpp"
#include "commands/command_table.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::plugins {
namespace {

// The window's list of panes, kept in memory; `navigate` plays the user following a link.
class FakeShell final : public app::WebPaneShell {
 public:
  // What the shell holds for one pane: its address, its last rectangle, and whether it is shown; a
  // new pane starts hidden.
  struct Pane {
    std::string url;
    app::WebPaneRect rect;
    bool visible = false;
  };
  // Refuses a label that is already present; this is how a second create with the same id fails
  // with the shell's own message.
  Result<void> add(const std::string& label, const std::string& url, app::WebPaneRect rect) override {
    std::lock_guard lock(mutex);
    if (panes.contains(label)) return unexpected("label already in use: " + label);
    panes[label] = Pane{url, rect, false};
    return {};
  }
  // An unknown label gives false, not an error, and the sync command then still answers null.
  Result<bool> show_at(const std::string& label, app::WebPaneRect rect) override {
    std::lock_guard lock(mutex);
    auto it = panes.find(label);
    if (it == panes.end()) return false;
    it->second.rect = rect;
    it->second.visible = true;
    return true;
  }
  Result<bool> hide(const std::string& label) override {
    std::lock_guard lock(mutex);
    auto it = panes.find(label);
    if (it == panes.end()) return false;
    it->second.visible = false;
    return true;
  }
  // The count erase returns tells whether a pane was there.
  Result<bool> close(const std::string& label) override {
    std::lock_guard lock(mutex);
    return panes.erase(label) > 0;
  }
  // An unknown label gives an empty optional, which web_pane_open_external reports as "web pane
  // closed".
  Result<std::optional<std::string>> current_url(const std::string& label) override {
    std::lock_guard lock(mutex);
    auto it = panes.find(label);
    if (it == panes.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second.url);
  }
  // Every override locks this; the test body reads panes directly, after each call has replied.
  std::mutex mutex;
  std::map<std::string, Pane> panes;
};

// Records each URL given to open_url and always succeeds; reveal_item does nothing.
class RecordingOpener final : public app::Opener {
 public:
  Result<void> open_url(const std::string& url) override {
    urls.push_back(url);
    return {};
  }
  Result<void> reveal_item(const std::filesystem::path&) override { return {}; }
  std::vector<std::string> urls;
};

class WebPaneCommandsTest : public ::testing::Test {
 protected:
  // TearDown clears both registrations, so a later test sees no shell; FailWithoutAShell relies on
  // this.
  void SetUp() override {
    app::register_web_pane_shell(shell_);
    app::register_opener(opener_);
  }
  void TearDown() override {
    app::register_web_pane_shell(nullptr);
    app::register_opener(nullptr);
  }
  // Requires exactly one reply; a missing reply becomes a failed reply with body "<no reply>", so
  // the comparison that follows fails with a readable value.
  commands::Reply call(const char* name, Json args, CallingWebview caller = test::main_page()) {
    auto outcome = harness_.call(name, std::move(args), std::move(caller));
    EXPECT_EQ(outcome.replies, 1u);
    return outcome.reply.value_or(commands::Reply{false, "<no reply>"});
  }
  // The body a failed command carries: an object with code error.fallback and the detail text,
  // dumped to a string.
  static std::string fallback(std::string_view detail) {
    return Json{{"code", "error.fallback"}, {"detail", detail}}.dump();
  }
  static Json box(double x, double y, double w, double h) { return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

  test::CommandHarness harness_{commands::build_command_table()};
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
};

TEST_F(WebPaneCommandsTest, OnlyTheMainViewMayUseThemEvenWithBadBounds) {
  // A caller that is not the main page; even with a negative width, the access check runs first,
  // so each command fails with the access message, not the bounds one.
  const CallingWebview pane{"web-pane-p1", "https://example.org/", false};
  const std::pair<const char*, Json> calls[] = {
      {"web_pane_create", {{"id", "p"}, {"url", "https://example.org/"}, {"bounds", box(0, 0, -1, 1)}}},
      {"web_pane_sync", {{"id", "p"}, {"bounds", box(0, 0, -1, 1)}, {"visible", true}}},
      {"web_pane_close", {{"id", "p"}}},
      {"web_pane_open_external", {{"id", "p"}}},
  };
  for (const auto& [name, args] : calls) {
    auto reply = call(name, args, pane);
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.body, fallback("workspace access required")) << name;
  }
  EXPECT_TRUE(shell_->panes.empty());
}

TEST_F(WebPaneCommandsTest, BoundsAndAddressesAreCheckedBeforeAnythingIsMade) {
  struct Case {
    Json bounds;
    const char* url;
    std::string expected;  // "" for success
  };
  const Case cases[] = {
      {box(-10, 5, 0, 0), "https://Example.org/a", ""},
      {Json::array({1, 2, 3, 4}), "http://127.0.0.1:8080/", ""},
      {box(0, 0, -1, 10), "https://example.org/", fallback("invalid web pane bounds")},
      {box(0, 0, std::numeric_limits<double>::infinity(), 10), "https://example.org/", fallback("invalid web pane bounds")},
      {box(0, 0, 1, 1), "file:///etc/hosts", fallback("unsupported URL")},
      {box(0, 0, 1, 1), "about:blank", fallback("unsupported URL")},
      {box(0, 0, 1, 1), "not a url", fallback("relative URL without a base")},
  };
  // Ids run from 1 to 7, so the two successes are labelled web-pane-1 and web-pane-2, and a later
  // create with id 1 collides with the first.
  int id = 0;
  for (const auto& c : cases) {
    auto reply = call("web_pane_create", {{"id", std::to_string(++id)}, {"url", c.url}, {"bounds", c.bounds}});
    EXPECT_EQ(reply.ok, c.expected.empty()) << c.url << " " << c.bounds.dump();
    EXPECT_EQ(reply.body, c.expected.empty() ? "null" : c.expected) << c.url;
  }
  ASSERT_EQ(shell_->panes.size(), 2u);
  EXPECT_EQ(shell_->panes["web-pane-1"].url, "https://example.org/a");
  EXPECT_EQ(shell_->panes["web-pane-1"].rect.x, -10);
  // An array of the wrong length is an argument error.
  EXPECT_FALSE(call("web_pane_create", {{"id", "x"}, {"url", "https://e.org/"}, {"bounds", Json::array({1, 2, 3})}}).ok);
  // The shell's own refusal comes back as the command's error.
  EXPECT_EQ(call("web_pane_create", {{"id", "1"}, {"url", "https://e.org/"}, {"bounds", box(0, 0, 1, 1)}}).body,
            fallback("label already in use: web-pane-1"));
}

TEST_F(WebPaneCommandsTest, SyncHidesInPlaceAndShowsAtTheNewBounds) {
  ASSERT_TRUE(call("web_pane_create", {{"id", "p"}, {"url", "https://e.org/"}, {"bounds", box(1, 2, 3, 4)}}).ok);
  // Hiding leaves the rectangle as created: x stays 1 although the new bounds have x 50.
  EXPECT_TRUE(call("web_pane_sync", {{"id", "p"}, {"bounds", box(50, 60, 70, 80)}, {"visible", false}}).ok);
  EXPECT_FALSE(shell_->panes["web-pane-p"].visible);
  EXPECT_EQ(shell_->panes["web-pane-p"].rect.x, 1);
  // Bounds are validated even when the pane is only being hidden.
  EXPECT_EQ(call("web_pane_sync", {{"id", "p"}, {"bounds", box(0, 0, -5, 1)}, {"visible", false}}).body,
            fallback("invalid web pane bounds"));
  EXPECT_TRUE(call("web_pane_sync", {{"id", "p"}, {"bounds", box(50, 60, 70, 80)}, {"visible", true}}).ok);
  EXPECT_TRUE(shell_->panes["web-pane-p"].visible);
  EXPECT_EQ(shell_->panes["web-pane-p"].rect.width, 70);
}

TEST_F(WebPaneCommandsTest, AMissingPaneIsNoErrorExceptForOpeningItOutside) {
  EXPECT_EQ(call("web_pane_sync", {{"id", "none"}, {"bounds", box(0, 0, 1, 1)}, {"visible", true}}).body, "null");
  EXPECT_EQ(call("web_pane_close", {{"id", "none"}}).body, "null");
  EXPECT_EQ(call("web_pane_open_external", {{"id", "none"}}).body, fallback("web pane closed"));
  EXPECT_TRUE(opener_->urls.empty());
}

TEST_F(WebPaneCommandsTest, OpeningOutsideTakesThePagesCurrentAddress) {
  ASSERT_TRUE(call("web_pane_create", {{"id", "p"}, {"url", "https://e.org/start"}, {"bounds", box(0, 0, 1, 1)}}).ok);
  // Plays the user following links; the command must read the shell's current URL, not the one the
  // pane was created with.
  shell_->panes["web-pane-p"].url = "https://E.org/followed/../next";
  EXPECT_TRUE(call("web_pane_open_external", {{"id", "p"}}).ok);
  // The address comes out normalised: the host is lowercased and "followed/.." is removed.
  EXPECT_EQ(opener_->urls, std::vector<std::string>{"https://e.org/next"});
  EXPECT_TRUE(call("web_pane_close", {{"id", "p"}}).ok);
  EXPECT_TRUE(shell_->panes.empty());
}

// This test does not use the fixture, so no shell is registered; the command still replies, and
// the reply is a failure.
TEST(WebPaneCommandsWithoutWindowTest, FailWithoutAShell) {
  test::CommandHarness harness{commands::build_command_table()};
  auto reply = harness.call("web_pane_close", Json{{"id", "p"}});
  ASSERT_TRUE(reply.reply);
  EXPECT_FALSE(reply.reply->ok);
}

}  // namespace
}  // namespace ombrel::plugins
