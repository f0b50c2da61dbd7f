/*
 * Holds the build's brotli-compressed assets and script hashes, decompressing an entry on each
 * lookup and rejecting any stream that is truncated, malformed or followed by extra bytes.
 */
#include "desktop/asset_table.hpp"

#include <brotli/decode.h>

#include <memory>

namespace ombrel::desktop {

AssetTable::AssetTable(std::map<std::string, Stream, std::less<>> entries, std::vector<std::string> global_script_hashes,
                       std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes)
    : entries_(std::move(entries)),
      global_hashes_(std::move(global_script_hashes)),
      page_hashes_(std::move(page_script_hashes)) {}

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // Each lookup decompresses anew; a missing key and a damaged entry both give nullopt.
  return decompress_brotli(it->second);
}

std::vector<std::string> AssetTable::script_hashes_for(std::string_view page_key) const {
  std::vector<std::string> hashes;
  if (auto it = page_hashes_.find(page_key); it != page_hashes_.end()) hashes = it->second;
  // The page's own hashes come first, then the global ones; a page with no entry gets only the
  // global list.
  hashes.insert(hashes.end(), global_hashes_.begin(), global_hashes_.end());
  return hashes;
}

std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Whatever the decoder produced this round is kept before the buffer is reused.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the stream's end mean the entry is not what the build wrote.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The 64 KiB buffer was filled and has been drained: a 150 KiB asset takes three rounds of
        // 64, 64 and 22 KiB.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: the whole stream was given
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace ombrel::desktop
