/*
 * Tests reading a compare request from record JSON text, and mapping local and remote scan
 * failures to error codes and scan paths. read_text parses the text first and then hands the node
 * to read_compare_request, so parse errors and field errors reach the test as the same error type.
 * A request may be an object with named keys or an array of eight values in key order. Cases check
 * decoded values, equality of the two forms, and substrings of the refusal messages.
 */
#include "sync/compare_request.hpp"

#include <gtest/gtest.h>

#include "sync/scan_items.hpp"

namespace ombrel::sync {
namespace {

transfers::ReadResult<CompareRequest> read_text(std::string_view text) {
  auto node = transfers::parse_record_json(text);
  // A parse failure is passed on unchanged, so the refusal cases can match messages from either
  // stage.
  if (!node) return unexpected(node.error());
  return read_compare_request(*node);
}

// Holds all eight keys plus an unknown "extra", which the reader must ignore; the array form in
// the first test gives the same eight values in this key order.
constexpr std::string_view kFull =
    R"({"opId":"o","sessionId":"s","localPath":"/l","remotePath":"/r","direction":"download",)"
    R"("excludes":["a/"],"mirror":true,"presentation":{"hostId":"h"},"extra":1})";

TEST(CompareRequestTest, ReadsAllEightKeysAsObjectOrArray) {
  auto request = read_text(kFull);
  ASSERT_TRUE(request.has_value()) << request.error().message;
  EXPECT_EQ(request->direction, transfers::TransferDirection::kDownload);
  EXPECT_EQ(request->excludes, std::vector<std::string>{"a/"});
  EXPECT_EQ(request->presentation.host_id, "h");
  auto array = read_text(R"(["o","s","/l","/r","download",["a/"],true,{"hostId":"h"}])");
  ASSERT_TRUE(array.has_value()) << array.error().message;
  // Both forms must decode to equal requests, so position in the array carries the same meaning as
  // the key name.
  EXPECT_EQ(*array, *request);
}

TEST(CompareRequestTest, RefusesMissingRepeatedAndWrongValues) {
  // Each case pairs an input with a substring that its error message must contain: a missing key,
  // a repeated key, an unknown direction word, and an array of seven values, one short of eight.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"opId":"o","sessionId":"s","localPath":"/l","remotePath":"/r","direction":"upload",)"
       R"("excludes":[],"presentation":{}})",
       "missing field `mirror`"},
      {R"({"opId":"o","opId":"p","sessionId":"s","localPath":"/l","remotePath":"/r",)"
       R"("direction":"upload","excludes":[],"mirror":false,"presentation":{}})",
       "duplicate field `opId`"},
      {R"({"opId":"o","sessionId":"s","localPath":"/l","remotePath":"/r","direction":"both",)"
       R"("excludes":[],"mirror":false,"presentation":{}})",
       "unknown variant `both`"},
      {R"(["o","s","/l","/r","upload",[],false])", "invalid length 7"},
  };
  for (const auto& [text, message] : cases) {
    auto request = read_text(text);
    ASSERT_FALSE(request.has_value()) << text;
    EXPECT_NE(request.error().message.find(message), std::string::npos) << request.error().message;
  }
}

TEST(ScanFailureMappingTest, MissingAndRefusedEntriesGetTheirCodes) {
  EXPECT_EQ(map_local_failure("/r/a", ENOENT), (AppError{ErrorCode::kSftpSyncPathMissing, "/r/a"}));
  EXPECT_EQ(map_local_failure("/r/a", EACCES),
            (AppError{ErrorCode::kSftpSyncPathPermission, "/r/a"}));
  // Any errno other than ENOENT or EACCES falls back to the path, the system's error text and the
  // OS error number. The byte that is not UTF-8 comes out as the replacement character.
  EXPECT_EQ(
      map_local_failure("/r/\xff", EIO),
      (AppError{ErrorCode::kErrorFallback, "/r/\xef\xbf\xbd: Input/output error (os error 5)"}));
  // Remote failures are chosen by the leading words of the server message. Unmatched messages keep
  // the path followed by the whole message.
  EXPECT_EQ(map_remote_failure("/r/a", "No such file: gone"),
            (AppError{ErrorCode::kSftpSyncPathMissing, "/r/a"}));
  EXPECT_EQ(map_remote_failure("/r/a", "Permission denied: no"),
            (AppError{ErrorCode::kSftpSyncPathPermission, "/r/a"}));
  EXPECT_EQ(map_remote_failure("/r/a", "Failure: odd"),
            (AppError{ErrorCode::kErrorFallback, "/r/a: Failure: odd"}));
  // The root and the relative part are joined with one slash, and no slash is added when the root
  // already ends in one or is empty. An empty relative part still gets the slash.
  EXPECT_EQ(local_scan_path("/r", ""), "/r/");
  EXPECT_EQ(local_scan_path("/r/", "a/b"), "/r/a/b");
  EXPECT_EQ(local_scan_path("", "a"), "a");
}

}  // namespace
}  // namespace ombrel::sync
