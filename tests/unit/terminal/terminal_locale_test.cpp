/*
 * Checks how a terminal locale is chosen from a list of installed names. en_US is chosen only
 * where a UTF-8 form of it (en_US.utf8 or en_US.UTF-8) is listed, and any other list, an empty one
 * included, gives C.UTF-8. The second test checks that the name chosen on the running system loads
 * through newlocale.
 */
#include "terminal/terminal_locale.hpp"

#include <gtest/gtest.h>
#include <locale.h>

namespace ombrel::terminal {
namespace {

TEST(TerminalLocale, PrefersEnUsOnlyWhereItIsInstalled) {
  struct Case {
    std::vector<std::string> installed;
    std::string chosen;
  };
  const Case cases[] = {
      {{}, "C.UTF-8"},
      {{"C", "C.utf8", "POSIX"}, "C.UTF-8"},
      {{"C.utf8", "en_US.utf8"}, "en_US.UTF-8"},
      {{"en_US.UTF-8"}, "en_US.UTF-8"},
      {{"en_US", "en_US.iso88591", "en_GB.utf8", "en_US.UTF-8.x"}, "C.UTF-8"},
  };
  for (const Case& c : cases) {
    std::string list;
    for (const auto& name : c.installed) list += name + " ";
    // The installed names go out with a failing case, so the log shows which list led to the wrong
    // choice.
    EXPECT_EQ(choose_terminal_locale(c.installed), c.chosen) << list;
  }
}

TEST(TerminalLocale, TheChoiceLoadsOnThisSystem) {
  const std::string chosen = choose_terminal_locale(installed_terminal_locales());
  // newlocale returns null for a name it cannot load, so the handle is freed only when one was
  // made.
  locale_t loaded = ::newlocale(LC_ALL_MASK, chosen.c_str(), nullptr);
  EXPECT_NE(loaded, nullptr) << chosen;
  if (loaded) ::freelocale(loaded);
}

}  // namespace
}  // namespace ombrel::terminal
