#include "base/user_home.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <pwd.h>

namespace ombrel {
namespace {

// Sets HOME for one test and puts the old value back.
class HomeOverride {
 public:
  explicit HomeOverride(const char* home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", home, 1);
  }
  ~HomeOverride() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(ExpandUserHome, ALeadingTildeIsTheHomeAndAnyOtherPathStaysAsWritten) {
  HomeOverride home("/home/ana");
  const passwd* root = ::getpwnam("root");
  ASSERT_NE(root, nullptr);
  const std::string root_home = root->pw_dir;
  struct Case {
    std::string in, out;
  } cases[] = {
      {"~", "/home/ana"},
      {"~/", "/home/ana/"},
      {"~/.ssh/id_ed25519", "/home/ana/.ssh/id_ed25519"},
      {"~root/.ssh/id_rsa", root_home + "/.ssh/id_rsa"},
      {"~no-such-user-ombrel/key", "~no-such-user-ombrel/key"},
      {"/etc/~/key", "/etc/~/key"},
      {"keys/~", "keys/~"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_user_home(c.in), c.out) << c.in;
}

TEST(ExpandUserHome, AHomeThatIsTheRootFolderGivesNoDoubleSlash) {
  HomeOverride home("/");
  EXPECT_EQ(expand_user_home("~/key"), "/key");
  EXPECT_EQ(expand_user_home("~"), "/");
}

}  // namespace
}  // namespace ombrel
