// The terminal's UTF-8 stream decoder: the input is cut into reads whose sizes come from
// its first bytes. Whatever the cuts, the text equals the lossy decoding of the whole, is
// valid UTF-8, agrees with the base layer's lossy decoder, and keeps valid input as is.

#include <algorithm>

#include "base/lossy_utf8.hpp"
#include "base/utf8.hpp"
#include "terminal/utf8_stream_decoder.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  if (size == 0) return 0;
  // Up to four read sizes of 0..15 bytes, used in turn.
  const std::size_t cut_count = std::min<std::size_t>(4, size);
  std::uint8_t cuts[4] = {};
  for (std::size_t i = 0; i < cut_count; ++i) cuts[i] = data[i] & 0x0F;
  const auto bytes = fuzz::as_text(data + cut_count, size - cut_count);

  terminal::Utf8StreamDecoder decoder;
  std::string streamed;
  std::size_t at = 0;
  for (std::size_t read = 0; at < bytes.size(); ++read) {
    const std::size_t length = std::min<std::size_t>(cuts[read % cut_count], bytes.size() - at);
    streamed += decoder.decode(bytes.substr(at, length));
    at += length;
    // Reads of zero bytes alone would never finish.
    if (read > 4 * bytes.size() + 4) {
      streamed += decoder.decode(bytes.substr(at));
      break;
    }
  }
  streamed += decoder.finish();

  const std::string whole = terminal::decode_utf8_lossy(bytes);
  FUZZ_CHECK(streamed == whole);
  FUZZ_CHECK(is_valid_utf8(whole));
  FUZZ_CHECK(whole == decode_utf8_lossy(bytes));
  if (is_valid_utf8(bytes)) FUZZ_CHECK(whole == bytes);
  FUZZ_CHECK(decoder.finish().empty());
  return 0;
}
