/*
 * Checks the framework command allow-list. admitted_framework_commands has 118 distinct
 * "plugin:service|command" names, counted per service. framework_command_admitted needs an exact
 * name, the "main" window label and an own-origin caller. acl_refusal_text gives the refusal
 * message.
 */
#include "desktop/framework_acl.hpp"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

namespace ombrel::desktop {
namespace {

TEST(FrameworkAcl, AdmitsExactlyTheGrantedCommandsPerService) {
  const auto admitted = admitted_framework_commands();
  EXPECT_EQ(admitted.size(), 118u);
  // adjacent_find only finds neighbouring duplicates.
  EXPECT_EQ(std::adjacent_find(admitted.begin(), admitted.end()), admitted.end());
  std::map<std::string, int> per_service;
  for (std::string_view name : admitted) {
    ASSERT_TRUE(name.starts_with(kFrameworkPrefix)) << name;
    // 7 is the length of "plugin:", so "plugin:window|minimize" counts toward "window".
    per_service[std::string(name.substr(7, name.find('|') - 7))]++;
  }
  // The per-service counts add up to 118, matching the total above.
  const std::map<std::string, int> expected = {{"app", 8},    {"event", 4},        {"image", 5},
                                               {"menu", 22},  {"notification", 16}, {"path", 8},
                                               {"resources", 1}, {"tray", 12},      {"updater", 4},
                                               {"webview", 4}, {"window", 34}};
  EXPECT_EQ(per_service, expected);
}

TEST(FrameworkAcl, AdmissionByNameWindowAndOrigin) {
  struct Case {
    const char* name;
    const char* label;
    bool own;
    bool admitted;
  };
  // Refused: a command not granted (set_size), unlisted plugins, another window label, a call not
  // from the app's own origin, and names differing in case or by a trailing space.
  const Case cases[] = {
      {"plugin:window|start_dragging", "main", true, true},
      {"plugin:window|minimize", "main", true, true},
      {"plugin:window|set_effects", "main", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:opener|open_url", "main", true, false},
      {"plugin:dialog|open", "main", true, false},
      {"plugin:clipboard-manager|read_text", "main", true, false},
      {"plugin:window|minimize", "web-pane-1", true, false},
      {"plugin:window|minimize", "main", false, false},
      {"plugin:window|Minimize", "main", true, false},
      {"plugin:window|minimize ", "main", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(framework_command_admitted(c.name, c.label, c.own), c.admitted) << c.name << " " << c.label;
  }
  EXPECT_EQ(acl_refusal_text("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");
}

}  // namespace
}  // namespace ombrel::desktop
