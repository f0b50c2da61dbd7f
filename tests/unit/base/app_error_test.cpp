/*
 * Tests AppError, whose text form is a code from a fixed table of 53 texts, optionally followed by
 * ": detail". Text that does not start with an exact code followed by a colon or the end parses to
 * kErrorFallback, with the whole text as detail. The cases also cover the JSON and text forms and
 * error_is.
 */
#include "base/app_error.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// A nullopt detail means the parser found no detail at all, which differs from an empty one.
struct ParseCase {
  const char* text;
  ErrorCode code;
  std::optional<std::string> detail;
};

// The detail is trimmed of Unicode white space at both ends, and one that is empty after trimming
// becomes nullopt. Fallback texts keep their detail untrimmed and whole, and the empty string
// yields an empty detail, not nullopt. "error.fallback: x" parses like any listed code. Case,
// spaces before the colon and extra letters all break the match.
const ParseCase kParseCases[] = {
        ParseCase{"ssh.connect_failed_or_timeout", ErrorCode::kSshConnectFailedOrTimeout, std::nullopt},
        ParseCase{"sftp.readdir_failed:", ErrorCode::kSftpReaddirFailed, std::nullopt},
        ParseCase{"sftp.readdir_failed:   ", ErrorCode::kSftpReaddirFailed, std::nullopt},
        ParseCase{"sftp.readdir_failed:  no such: dir  ", ErrorCode::kSftpReaddirFailed, "no such: dir"},
        ParseCase{"sftp.readdir_failed: line one\nline two\n", ErrorCode::kSftpReaddirFailed,
                  "line one\nline two"},
        // U+3000 and U+00A0 are White_Space too; only the ends are trimmed.
        ParseCase{"sftp.readdir_failed:\u3000a\u00a0b\u00a0", ErrorCode::kSftpReaddirFailed, "a\u00a0b"},
        ParseCase{"sftp.readdir_failedx: d", ErrorCode::kErrorFallback, "sftp.readdir_failedx: d"},
        ParseCase{"sftp.readdir_failed : d", ErrorCode::kErrorFallback, "sftp.readdir_failed : d"},
        ParseCase{" sftp.readdir_failed: d", ErrorCode::kErrorFallback, " sftp.readdir_failed: d"},
        ParseCase{"SFTP.readdir_failed: d", ErrorCode::kErrorFallback, "SFTP.readdir_failed: d"},
        ParseCase{"ssh.channel_capacity", ErrorCode::kSshChannelCapacity, std::nullopt},
        ParseCase{"ssh.pool_exhausted: 4 of 4", ErrorCode::kSshPoolExhausted, "4 of 4"},
        ParseCase{"sftp.sync_invalid_exclusion: [", ErrorCode::kSftpSyncInvalidExclusion, "["},
        ParseCase{"sftp.sync_path_missing", ErrorCode::kSftpSyncPathMissing, std::nullopt},
        ParseCase{"sftp.sync_path_permission: /x", ErrorCode::kSftpSyncPathPermission, "/x"},
        ParseCase{"sftp.sync_cancelled", ErrorCode::kSftpSyncCancelled, std::nullopt},
        ParseCase{"sys.spawn_blocking_failed: task cancelled", ErrorCode::kErrorFallback,
                  "sys.spawn_blocking_failed: task cancelled"},
        ParseCase{"", ErrorCode::kErrorFallback, ""},
        ParseCase{"error.fallback: x", ErrorCode::kErrorFallback, "x"},
        ParseCase{"workspace access required", ErrorCode::kErrorFallback, "workspace access required"},
};

TEST(ParseAppError, ParsesByTheCodeTable) {
  for (const ParseCase& c : kParseCases) {
    const AppError error = parse_app_error(c.text);
    EXPECT_EQ(error_code_text(error.code), error_code_text(c.code)) << c.text;
    EXPECT_EQ(error.detail, c.detail) << c.text;
  }
}

// Enum values are indexes into kErrorCodeTexts. No code text may contain ':', since the parser
// ends the code at the first colon.
TEST(AppErrorTable, HasFiftyThreeCodesInTheInterfaceOrder) {
  EXPECT_EQ(kErrorCodeTexts.size(), 53u);
  EXPECT_EQ(error_code_text(ErrorCode::kArchiveUnsupportedFormat), "archive.unsupported_format");
  EXPECT_EQ(error_code_text(ErrorCode::kSftpReaddirFailed), "sftp.readdir_failed");
  EXPECT_EQ(static_cast<int>(ErrorCode::kSftpReaddirFailed), 12);
  EXPECT_EQ(static_cast<int>(ErrorCode::kSshConnectFailedOrTimeout), 40);
  EXPECT_EQ(error_code_text(ErrorCode::kErrorFallback), "error.fallback");
  for (std::size_t i = 0; i < kErrorCodeTexts.size(); ++i) {
    EXPECT_EQ(kErrorCodeTexts[i].find(':'), std::string_view::npos);
    // Every code parses back to itself, bare and with a detail.
    EXPECT_EQ(static_cast<std::size_t>(parse_app_error(kErrorCodeTexts[i]).code), i);
    const AppError with_detail = parse_app_error(std::string(kErrorCodeTexts[i]) + ": d");
    EXPECT_EQ(static_cast<std::size_t>(with_detail.code), i);
    EXPECT_EQ(with_detail.detail, "d");
  }
}

// A nullopt detail is left out of the JSON, while an empty one is written. write_app_error adds
// its members after the ones already in the record.
TEST(AppErrorJson, LeavesOutAnAbsentDetailAndKeepsAnEmptyOne) {
  EXPECT_EQ(app_error_to_json(parse_app_error("ssh.connect_failed_or_timeout")).dump(),
            R"({"code":"ssh.connect_failed_or_timeout"})");
  EXPECT_EQ(app_error_to_json(parse_app_error("")).dump(), R"({"code":"error.fallback","detail":""})");
  EXPECT_EQ(app_error_to_json(parse_app_error("proc.kill_failed: no")).dump(),
            R"({"code":"proc.kill_failed","detail":"no"})");

  Json record = {{"state", "failed"}};
  write_app_error(parse_app_error("cron.unavailable"), record);
  EXPECT_EQ(record.dump(), R"({"state":"failed","code":"cron.unavailable"})");
  EXPECT_EQ(error_code_to_json(ErrorCode::kCronListFailed), Json("cron.list_failed"));
}

// A code without a detail prints alone, and any present detail, even an empty one, prints after ":
// ". That is why the fallback from "" prints "error.fallback: ".
TEST(AppErrorText, FormatsAndRoundTrips) {
  EXPECT_EQ(format_app_error(parse_app_error("")), "error.fallback: ");
  EXPECT_EQ(format_app_error(parse_app_error("ssh.pool_exhausted")), "ssh.pool_exhausted");
  EXPECT_EQ(format_app_error(AppError{ErrorCode::kProcKillFailed, "gone"}), "proc.kill_failed: gone");

  const AppError samples[] = {
      {ErrorCode::kSshConnectFailedOrTimeout, std::nullopt},
      {ErrorCode::kSftpMkdirFailed, "exists: /a"},
      {ErrorCode::kErrorFallback, "something broke"},
  };
  for (const AppError& error : samples) {
    EXPECT_EQ(parse_app_error(format_app_error(error)), error);
  }
  // An empty detail does not survive the text form.
  EXPECT_EQ(parse_app_error(format_app_error({ErrorCode::kSftpMkdirFailed, ""})).detail, std::nullopt);
}

// error_is matches the whole detail or the whole code text, case-sensitively and never as a
// substring. Unknown texts such as "cancelled" and "x: paused" match because their detail is the
// full text.
TEST(AppErrorIs, MatchesTheWholeDetailOrTheCode) {
  EXPECT_TRUE(error_is(parse_app_error("sftp.readdir_failed: cancelled"), "cancelled"));
  EXPECT_TRUE(error_is(parse_app_error("cancelled"), "cancelled"));
  EXPECT_FALSE(error_is(parse_app_error("sftp.readdir_failed: cancelled by user"), "cancelled"));
  EXPECT_FALSE(error_is(parse_app_error("sftp.sync_cancelled"), "cancelled"));
  EXPECT_TRUE(error_is(parse_app_error("sftp.sync_cancelled"), "sftp.sync_cancelled"));
  EXPECT_TRUE(error_is(parse_app_error("x: paused"), "x: paused"));
  EXPECT_FALSE(error_is(parse_app_error("sftp.readdir_failed: Cancelled"), "cancelled"));
}

}  // namespace
}  // namespace ombrel
