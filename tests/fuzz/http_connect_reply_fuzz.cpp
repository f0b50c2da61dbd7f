// The HTTP CONNECT response reader, fed in reads of sizes taken from the input: it either
// wants more, refuses with a reason, or accepts; once it accepts, what it hands on as the
// tunnel's first bytes is exactly what followed the header in what it was given.

#include "ssh/proxy/proxy_http_wire.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel::ssh;
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % http_connect::kReadChunk;
  std::string_view rest = ombrel::fuzz::as_text(data + 1, size - 1);
  http_connect::ConnectResponseReader reader("target.example", 22);
  std::string fed;
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, step);
    rest.remove_prefix(piece.size());
    fed += piece;
    auto done = reader.feed(piece);
    if (!done) {
      FUZZ_CHECK(!done.error().empty());
      return 0;
    }
    if (*done) {
      const std::string early = reader.take_early_bytes();
      FUZZ_CHECK(fed.size() >= early.size());
      FUZZ_CHECK(fed.compare(fed.size() - early.size(), early.size(), early) == 0);
      return 0;
    }
  }
  auto status = http_connect::parse_status(ombrel::fuzz::as_text(data + 1, size - 1));
  FUZZ_CHECK(status || !status.error().empty());
  return 0;
}
