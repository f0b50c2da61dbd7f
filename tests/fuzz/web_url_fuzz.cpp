// The web address parser: any text gives an address or a reason; the normal form of a
// special-scheme address is a fixed point and names the same host and port.

#include "base/web_url.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  auto url = parse_web_url(fuzz::as_text(data, size));
  if (!url) {
    FUZZ_CHECK(!url.error().empty());
    return 0;
  }
  FUZZ_CHECK(!url->scheme.empty());
  if (!url->special) return 0;
  FUZZ_CHECK(!url->host.empty());
  auto again = parse_web_url(url->href);
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->href == url->href);
  FUZZ_CHECK(again->host == url->host && again->port == url->port);
  return 0;
}
