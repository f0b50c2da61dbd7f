// The shell-word splitter: any text gives words or one of its two reasons; the words,
// quoted again and joined by blanks, split back into the same words.

#include "terminal/shell_launcher.hpp"
#include "terminal/shell_words.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  auto words = terminal::split_shell_words(fuzz::as_text(data, size));
  if (!words) {
    FUZZ_CHECK(words.error() == "missing closing quote" || words.error() == "trailing backslash");
    return 0;
  }
  std::string line;
  for (const auto& word : *words) {
    if (!line.empty()) line += ' ';
    line += terminal::shell_quote(word);
  }
  auto again = terminal::split_shell_words(line);
  FUZZ_CHECK(again && *again == *words);
  return 0;
}
