// Names a server hands back in a listing: only a name that stays one entry below its folder
// is a child, and every other name has a reason to give.

#include "sftp/listing_name.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ombrel::sftp::ListedName;
  const std::string_view name = ombrel::fuzz::as_text(data, size);
  switch (ombrel::sftp::judge_listed_name(name)) {
    case ListedName::kChild:
      FUZZ_CHECK(!name.empty() && name != "." && name != "..");
      FUZZ_CHECK(name.find('/') == std::string_view::npos);
      FUZZ_CHECK(name.find('\0') == std::string_view::npos);
      break;
    case ListedName::kSelfOrParent:
      FUZZ_CHECK(name == "." || name == "..");
      break;
    case ListedName::kUnsafe:
      FUZZ_CHECK(!ombrel::sftp::unsafe_name_reason(name).empty());
      break;
  }
  return 0;
}
