// The known_hosts line reader and the hashed-host matcher: any file content gives, per line,
// either nothing or a key line whose patterns lie inside it; every pattern can be matched
// against a host text without failing.

#include "connections/known_hosts_line.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  std::string_view rest = fuzz::as_text(data, size);
  const std::string wanted = connections::host_pattern_text("host.example", 2222);
  FUZZ_CHECK(wanted == "[host.example]:2222");
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    auto parsed = connections::parse_known_hosts_line(line);
    if (!parsed) continue;
    FUZZ_CHECK(!parsed->key_type.empty());
    FUZZ_CHECK(parsed->patterns_end <= line.size());
    for (const auto& pattern : parsed->patterns) {
      FUZZ_CHECK(line.substr(0, parsed->patterns_end).find(pattern.text) != std::string_view::npos);
      if (pattern.host) FUZZ_CHECK(!pattern.host->empty());
      connections::pattern_matches(pattern.text, wanted);
    }
  }
  return 0;
}
