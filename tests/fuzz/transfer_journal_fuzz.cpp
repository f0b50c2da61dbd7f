// The transfer journal's reader and writer: any text either reads or gives a message; what
// reads writes back as text that reads as the same records, and that text is a fixed point.

#include "tests/fuzz/fuzz_check.hpp"
#include "transfers/journal_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  auto journal = transfers::parse_journal_text(fuzz::as_text(data, size));
  if (!journal) {
    FUZZ_CHECK(!journal.error().empty());
    return 0;
  }
  const std::string written = transfers::journal_text(*journal);
  auto again = transfers::parse_journal_text(written);
  FUZZ_CHECK(again && *again == *journal);
  FUZZ_CHECK(transfers::journal_text(*again) == written);
  return 0;
}
