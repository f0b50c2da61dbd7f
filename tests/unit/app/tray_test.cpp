#include <gtest/gtest.h>

#include <mutex>

#include "app/tray_commands.hpp"
#include "app/tray_menu.hpp"
#include "app/tray_state.hpp"
#include "commands/command_table.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::app {
namespace {

using Kind = TrayMenuEntry::Kind;

TrayMenuEntry item(std::string id, std::string label) { return {Kind::kItem, std::move(id), std::move(label), {}}; }
const TrayMenuEntry kSeparator{Kind::kSeparator, {}, {}, {}};

TEST(TrayMenuLayout, EmptyListsGiveFiveEntriesWithAdjacentSeparators) {
  EXPECT_EQ(tray_menu_layout({}, {}),
            (TrayMenu{item("tray-new-local", "新建本地终端"), kSeparator, kSeparator,
                      item("tray-show", "显示 Ombrel"), item("tray-quit", "退出")}));
}

TEST(TrayMenuLayout, HostsGoInTheSubmenuAndPluginEntriesFollowIt) {
  const std::vector<TrayHost> hosts = {{"h1", "web"}, {"", "no id"}, {"h1", "same id"}};
  const std::vector<TrayPluginItem> plugins = {{"logs", "Logs"}, {"x", "_raw_"}};
  const TrayMenu expected = {
      item("tray-new-local", "新建本地终端"),
      kSeparator,
      {Kind::kSubmenu, "", "SSH 主机",
       {item("tray-host-h1", "web"), item("tray-host-", "no id"), item("tray-host-h1", "same id")}},
      item("tray-plugin-logs", "Logs"),
      item("tray-plugin-x", "_raw_"),
      kSeparator,
      item("tray-show", "显示 Ombrel"),
      item("tray-quit", "退出"),
  };
  EXPECT_EQ(tray_menu_layout(hosts, plugins), expected);
  // Plugin entries without hosts sit right after the first separator.
  EXPECT_EQ(tray_menu_layout({}, {{"logs", "Logs"}})[2], item("tray-plugin-logs", "Logs"));
}

// Records, in order, what a click asked of the window and which events reached the page.
struct ClickLog {
  test::CommandHarness harness{{}};
  std::vector<std::string> calls;

  void click(std::string_view id) {
    const auto show = [this] {
      calls.push_back(harness.events().events().empty() ? "show" : "show after an event");
    };
    on_tray_menu_event(harness.app(), id,
                       TrayWindowActions{.show_main_window = show, .quit = [this] { calls.push_back("quit"); }});
    for (const auto& [name, payload] : harness.events().events()) {
      calls.push_back("emit " + name + " " + payload.dump());
    }
  }
};

TEST(TrayMenuEvent, EachIdDoesItsOneThingWithTheWindowShownFirst) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"tray-show", {"show"}},
      {"tray-quit", {"quit"}},
      {"tray-new-local", {"show", "emit tray://new-local-terminal null"}},
      {"tray-host-h1", {"show", "emit tray://open-ssh-host \"h1\""}},
      {"tray-host-", {"show", "emit tray://open-ssh-host \"\""}},
      {"tray-host-tray-plugin-x", {"show", "emit tray://open-ssh-host \"tray-plugin-x\""}},
      {"tray-plugin-logs", {"show", "emit tray://plugin-item \"logs\""}},
      {"tray-plugin-生产 1", {"show", "emit tray://plugin-item \"生产 1\""}},
      {"tray-showx", {}},
      {"tray-hos", {}},
      {"", {}},
  };
  for (const auto& [id, expected] : cases) {
    ClickLog log;
    log.click(id);
    EXPECT_EQ(log.calls, expected) << id;
  }
}

// A tray icon that keeps the menus it was given and can be told to refuse one.
class FakeTrayIcon final : public TrayIcon {
 public:
  Result<void> set_menu(const TrayMenu& menu) override {
    std::lock_guard lock(mutex_);
    if (!failure.empty()) return unexpected(failure);
    menus.push_back(menu);
    return {};
  }
  std::vector<TrayMenu> menus;
  std::string failure;

 private:
  std::mutex mutex_;
};

class TrayCommandsTest : public testing::Test {
 protected:
  void SetUp() override { harness_.dispatcher().states().manage(state_); }

  commands::Reply call(const char* name, const char* args) {
    auto outcome = harness_.call_json(name, args);
    EXPECT_EQ(outcome.replies, 1u);
    return outcome.reply.value_or(commands::Reply{false, "<no reply>"});
  }
  // The host entries of the icon's latest menu, as "id=label".
  std::vector<std::string> shown_hosts() const {
    std::vector<std::string> out;
    for (const auto& entry : icon_->menus.back()) {
      for (const auto& child : entry.children) out.push_back(child.id + "=" + child.label);
    }
    return out;
  }

  std::shared_ptr<FakeTrayIcon> icon_ = std::make_shared<FakeTrayIcon>();
  std::shared_ptr<TrayState> state_ = std::make_shared<TrayState>(icon_);
  test::CommandHarness harness_{commands::build_command_table()};
};

TEST_F(TrayCommandsTest, ListsAreReadInEitherFormAndReplaceTheMenuWhole) {
  EXPECT_EQ(call("tray_set_hosts", R"({"hosts": [{"id": "h1", "label": "web", "extra": 1}, ["h2", "db"]]})").body,
            "null");
  EXPECT_EQ(shown_hosts(), (std::vector<std::string>{"tray-host-h1=web", "tray-host-h2=db"}));
  EXPECT_EQ(call("tray_set_plugin_items", R"({"items": [["logs", "Logs"]]})").body, "null");
  EXPECT_EQ(icon_->menus.back(),
            tray_menu_layout({{"h1", "web"}, {"h2", "db"}}, {{"logs", "Logs"}}));
  EXPECT_EQ(call("tray_set_hosts", R"({"hosts": []})").body, "null");
  EXPECT_EQ(icon_->menus.back(), tray_menu_layout({}, {{"logs", "Logs"}}));
}

TEST_F(TrayCommandsTest, MalformedListsAreRefusedAndChangeNothing) {
  ASSERT_EQ(call("tray_set_hosts", R"({"hosts": [["h1", "web"]]})").body, "null");
  const std::size_t menus = icon_->menus.size();
  const std::pair<const char*, const char*> cases[] = {
      {R"({"hosts": [{"id": "h2"}]})",
       "invalid argument `hosts` for command `tray_set_hosts`: element 0: field `label`: missing"},
      {R"({"hosts": [["h2", "db", "x"]]})",
       "invalid argument `hosts` for command `tray_set_hosts`: element 0: expected a two-element array, got 3 elements"},
      {R"({"hosts": [{"id": 2, "label": "db"}]})", nullptr},
      {R"({"hosts": [null]})", nullptr},
      {R"({"hosts": {"id": "h2", "label": "db"}})", nullptr},
      {R"({})", "invalid argument `hosts` for command `tray_set_hosts`: missing required key"},
  };
  for (const auto& [args, text] : cases) {
    const auto reply = call("tray_set_hosts", args);
    EXPECT_FALSE(reply.ok) << args;
    if (text) {
      EXPECT_EQ(reply.body, Json(text).dump()) << args;
    }
  }
  EXPECT_EQ(icon_->menus.size(), menus);
  EXPECT_EQ(state_->hosts(), (std::vector<TrayHost>{{"h1", "web"}}));
}

TEST_F(TrayCommandsTest, AFailedRebuildKeepsTheListForTheNextOne) {
  icon_->failure = "menu refused";
  EXPECT_EQ(call("tray_set_hosts", R"({"hosts": [["h1", "web"]]})").body,
            R"({"code":"error.fallback","detail":"menu refused"})");
  EXPECT_TRUE(icon_->menus.empty());
  icon_->failure.clear();
  EXPECT_EQ(call("tray_set_plugin_items", R"({"items": []})").body, "null");
  EXPECT_EQ(shown_hosts(), (std::vector<std::string>{"tray-host-h1=web"}));
}

TEST(TrayCommands, WithoutAnIconTheListsAreStillKept) {
  test::CommandHarness harness{commands::build_command_table()};
  auto state = std::make_shared<TrayState>(nullptr);
  harness.dispatcher().states().manage(state);
  auto outcome = harness.call_json("tray_set_plugin_items", R"({"items": [{"id": "a", "label": "A"}]})");
  EXPECT_EQ(outcome.reply->body, "null");
  EXPECT_EQ(state->plugin_items(), (std::vector<TrayPluginItem>{{"a", "A"}}));
}

}  // namespace
}  // namespace ombrel::app
