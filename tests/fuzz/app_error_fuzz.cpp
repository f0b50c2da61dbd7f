// The error-text parser: every text becomes an AppError; once formatted, the error reads
// back as itself, and its JSON form serialises whatever bytes the detail holds.

#include "base/app_error.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  const AppError first = parse_app_error(fuzz::as_text(data, size));
  FUZZ_CHECK(static_cast<std::size_t>(first.code) < kErrorCodeCount);
  // One round trims the detail; from then on formatting and parsing are inverse.
  const AppError second = parse_app_error(format_app_error(first));
  FUZZ_CHECK(parse_app_error(format_app_error(second)) == second);
  const std::string json = dump_json_lossy(app_error_to_json(first));
  FUZZ_CHECK(Json::accept(json));
  return 0;
}
