// The strict JSON reader: any text either parses or gives a reason, never throws; what it
// accepts is a document without duplicate keys that reads back the same from its own text.

#include "base/strict_json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  const auto text = fuzz::as_text(data, size);
  auto strict = parse_json_strict(text);
  if (!strict) {
    FUZZ_CHECK(!strict.error().empty());
    return 0;
  }
  // The parser already refused text that is not UTF-8, so the document serialises.
  const std::string dumped = strict->dump();
  auto again = parse_json_strict(dumped);
  FUZZ_CHECK(again && *again == *strict);
  auto lenient = parse_json_strict(text, {.reject_duplicate_keys = false});
  FUZZ_CHECK(lenient && *lenient == *strict);
  return 0;
}
