#pragma once

// The interface's files as the executable carries them: one brotli stream per file, keyed by
// its path in the built interface ("/index.html", "/assets/index-…js"), with the script
// hashes the content-security policy needs. Each lookup decompresses afresh.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::desktop {

class AssetTable {
 public:
  using Stream = std::span<const std::uint8_t>;

  AssetTable() = default;
  AssetTable(std::map<std::string, Stream, std::less<>> entries, std::vector<std::string> global_script_hashes,
             std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes);

  // The file's bytes; nullopt for a key that is not in the table or a stream that does not
  // decompress whole.
  std::optional<std::string> lookup(std::string_view key) const;

  // Every key with its stored (compressed) stream.
  const std::map<std::string, Stream, std::less<>>& entries() const { return entries_; }

  // The page's own hashes (when it has any) followed by the global ones.
  std::vector<std::string> script_hashes_for(std::string_view page_key) const;

  const std::vector<std::string>& global_script_hashes() const { return global_hashes_; }
  const std::map<std::string, std::vector<std::string>, std::less<>>& page_script_hashes() const {
    return page_hashes_;
  }

 private:
  std::map<std::string, Stream, std::less<>> entries_;
  std::vector<std::string> global_hashes_;
  std::map<std::string, std::vector<std::string>, std::less<>> page_hashes_;
};

// Decompresses one complete brotli stream; nullopt when it is damaged or truncated.
std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> stream);

// The table generated from the interface build and linked into the executable.
AssetTable embedded_asset_table();

}  // namespace ombrel::desktop
