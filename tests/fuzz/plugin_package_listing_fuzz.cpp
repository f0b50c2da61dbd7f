// A plugin package's member listings as tar prints them from a package of unknown origin:
// any bytes are judged without harm, and a long listing that passes names no more members
// than the limit allows (every line that begins with a file or folder mode is one).

#include "plugins/package_members.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = ombrel::fuzz::as_text(data, size);
  static_cast<void>(ombrel::plugins::check_member_names(text));
  if (!ombrel::plugins::check_listed_members(text)) return 0;
  std::uint64_t members = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool line_start = at == 0 || text[at - 1] == '\n';
    if (line_start && (text[at] == '-' || text[at] == 'd')) ++members;
  }
  FUZZ_CHECK(members <= ombrel::plugins::kMaxPluginPackageMembers);
  return 0;
}
