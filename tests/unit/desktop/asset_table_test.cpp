/*
 * Checks embedded_asset_table against the interface build at OMBREL_UI_DIST_DIR. Each regular file
 * must come back byte for byte under "/" plus its relative path, and each .js file's script_hash
 * must be in the sorted, duplicate-free global list. script_hashes_for puts the entry page's
 * inline script hashes before the global ones. Tables built from damaged compressed streams must
 * report missing rather than wrong bytes, and script_hash and inline_scripts are pinned on small
 * inputs.
 */
#include "desktop/asset_table.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "desktop/asset_pack.hpp"

namespace ombrel::desktop {
namespace {

namespace fs = std::filesystem;

// Read in binary mode so the comparison is byte exact on every platform.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssetTable, EveryFileOfTheInterfaceBuildRoundTrips) {
  const AssetTable table = embedded_asset_table();
  const fs::path dist = OMBREL_UI_DIST_DIR;
  std::size_t files = 0;
  std::size_t scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // generic_string uses forward slashes, so dist/assets/a.js becomes the key "/assets/a.js".
    const std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    const auto bytes = table.lookup(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(*bytes, read_file(entry.path())) << key;
    if (entry.path().extension() == ".js") {
      ++scripts;
      const auto& hashes = table.global_script_hashes();
      // binary_search relies on the list being sorted, which is asserted separately below.
      EXPECT_TRUE(std::binary_search(hashes.begin(), hashes.end(), script_hash(*bytes))) << key;
    }
  }
  EXPECT_GT(files, 0u);
  // Equal counts mean the table holds no entry beyond the build's files.
  EXPECT_EQ(table.entries().size(), files);
  EXPECT_EQ(table.global_script_hashes().size(), scripts);
  EXPECT_TRUE(std::is_sorted(table.global_script_hashes().begin(), table.global_script_hashes().end()));
  EXPECT_EQ(std::adjacent_find(table.global_script_hashes().begin(), table.global_script_hashes().end()),
            table.global_script_hashes().end());

  // The entry page's inline scripts are hashed from their exact text, in document order,
  // and come before the global hashes.
  const std::string index = read_file(dist / "index.html");
  std::vector<std::string> expected;
  for (const auto& script : inline_scripts(index)) expected.push_back(script_hash(script));
  ASSERT_FALSE(expected.empty());
  const auto served = table.script_hashes_for("/index.html");
  // Trace: with k inline scripts and s global hashes, index.html gets k+s hashes, the first k in
  // document order.
  ASSERT_EQ(served.size(), expected.size() + scripts);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), served.begin()));
  // A path without inline scripts, here one absent from the table, gets only the global hashes.
  EXPECT_EQ(table.script_hashes_for("/assets/none.html").size(), scripts);
}

TEST(AssetTable, MissingKeysAndDamagedStreamsAreNotFound) {
  // The long run of 'x' compresses well, so the stream is short and its middle byte is inside the
  // compressed data.
  const std::string text(100'000, 'x');
  const auto good = compress_asset(text + "tail");
  ASSERT_FALSE(good.empty());
  // One stream loses its last byte, another has a zero byte after its end; both must be rejected
  // as whole streams.
  const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<std::uint8_t> flipped = good;
  flipped[flipped.size() / 2] ^= 0x5a;
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x13};

  std::map<std::string, AssetTable::Stream, std::less<>> entries = {
      {"/good.txt", good}, {"/truncated.txt", truncated}, {"/trailing.txt", trailing},
      {"/flipped.txt", flipped}, {"/garbage.txt", garbage}};
  const AssetTable table(entries, {}, {});

  EXPECT_EQ(table.lookup("/good.txt"), text + "tail");
  // Keys match exactly: no case folding, no added or stripped slash, and the empty key is not
  // found.
  for (const char* key : {"/truncated.txt", "/trailing.txt", "/garbage.txt", "/missing.txt", "/GOOD.txt",
                          "good.txt", "/good.txt/", ""}) {
    EXPECT_FALSE(table.lookup(key).has_value()) << key;
  }
  // A flipped byte inside a stream either fails to decode or decodes to other bytes; it
  // must never pass for the original.
  EXPECT_NE(table.lookup("/flipped.txt"), text + "tail");
}

TEST(AssetPack, ScriptHashesAreTheBase64Sha256OfTheExactText) {
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_NE(script_hash("abc "), script_hash("abc"));
  // 53 characters: the quotes (2), "sha256-" (7) and 44 base64 characters for a 32-byte digest.
  EXPECT_EQ(script_hash("x").size(), 53u);
}

TEST(AssetPack, InlineScriptsAreFoundWithTheirExactText) {
  const std::string html =
      "<html><head><script>one()</script>"
      "<script type=\"module\" crossorigin src=\"/assets/a.js\"></script>"
      "<SCRIPT data-x='a>b'> two ( ) </SCRIPT >"
      "<scripts>not a script</scripts>"
      "<script type=\"text/plain\" id=\"w\">if (a < b) { x = '</div>'; }\n</script>"
      "</head></html>";
  // Tag names match in any case, a quoted '>' in an attribute does not end the tag, and "</SCRIPT
  // >" closes. <scripts> is not a script, a '</div>' inside does not end one, and the empty script
  // with src yields nothing.
  EXPECT_EQ(inline_scripts(html),
            (std::vector<std::string>{"one()", " two ( ) ", "if (a < b) { x = '</div>'; }\n"}));
  // A script with no closing tag is not returned.
  EXPECT_TRUE(inline_scripts("<script>unterminated").empty());
}

}  // namespace
}  // namespace ombrel::desktop
