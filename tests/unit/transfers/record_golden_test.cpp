// The transfer records' text, byte for byte: what the writer emits for a set of records that
// fills every field, leaves every optional empty and uses every enumeration word, and what
// the reader makes of well-formed and malformed text, down to the message and its position.
// The strings were taken from the writer and reader as they stand; any change to them is a
// change of the journal's format or of the messages the interface shows.

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/record_reread.hpp"
#include "transfers/journal_record.hpp"
#include "transfers/record_read.hpp"
#include "transfers/record_write.hpp"

namespace ombrel::transfers {
namespace {

using test::Reread;
using test::reread;

// Reads a whole journal and writes it back, or returns the reader's message unchanged, so one
// string comparison checks golden text and golden errors alike; having the same shape as the
// reread instances below, it serves as kAsJournal directly.
std::string reread_transfer_journal(std::string_view text) {
  auto journal = parse_journal_text(text);
  return journal ? journal_text(*journal) : journal.error();
}

// Each constant pairs a record's reader with that record's own writer; as with
// reread_transfer_journal, the pair turns text into the text written back or into the reader's
// message. The task and spec writers give text, the others values with dump().
constexpr Reread kAsTask = reread<read_task, task_text>;
constexpr Reread kAsSpec = reread<read_transfer_spec, transfer_spec_text>;
constexpr Reread kAsPresentation = reread<read_presentation, presentation_to_json>;
constexpr Reread kAsOptions = reread<read_options, options_to_json>;
constexpr Reread kAsConflict = reread<read_download_conflict, download_conflict_to_json>;
constexpr Reread kAsSource = reread<read_source_identity, source_identity_to_json>;
constexpr Reread kAsIdentity = reread<read_identity, identity_to_json>;
constexpr Reread kAsGuard = reread<read_guard, guard_to_json>;
constexpr Reread kAsBaseline = reread<read_upload_baseline, upload_baseline_to_json>;
constexpr Reread kAsPathResult = reread<read_path_result, path_result_to_json>;
constexpr Reread kAsLimits = reread<read_limits, limits_to_json>;
constexpr Reread kAsJournal = reread_transfer_journal;

// The largest u64 shows that counters and sizes are written as exact integers,
// 18446744073709551615 in the expected text, and read back without loss.
constexpr std::uint64_t kMaxU64 = UINT64_MAX;

// Every field given, every flag set, every map and list with members.
Task full_transfer_task() {
  using Action = DownloadConflict::Action;
  Task task;
  task.id = "t-1";
  // The local path mixes non-ASCII bytes with a quote and a backslash: the expected text keeps the
  // non-ASCII letters raw and escapes only the quote and backslash. The conflicts cover every
  // action, and the expected text writes localPath only for rename, dropping the skip entry's
  // "/ignored" and the overwrite entry's empty path. The baseline of size 0 without times writes
  // its times as null, as does the guard's empty remote side.
  task.spec = TransferSpec{
      TransferDirection::kDownload,
      TransferKind::kDir,
      "s-1",
      "/home/\xC3\xA9t\xC3\xA9 \"q\" \\",
      "/srv/data",
      ConflictDecisions{{"/srv/data/a", {Action::kOverwrite, ""}},
                        {"/srv/data/b", {Action::kSkip, "/ignored"}},
                        {"/srv/data/c", {Action::kRename, "/home/c-1"}}},
      SourceIdentity{10, 1700000000123456789u, 1700000000u},
      std::map<std::string, SourceIdentity>{{"/srv/data/a", SourceIdentity{0, {}, {}}}},
      Guard{"/home", "/srv", "data", Identity{"file", 10, 1700000000u, 123u}, std::nullopt}};
  // Positional fields: priority, options, conflict group, host id, host name, task id and parent
  // id, in the order the expected keys show.
  task.presentation = Presentation{TransferPriority::kPreview,
                                   TransferOptions{true, false, true},
                                   "group",
                                   "host-1",
                                   "Host One",
                                   "t-0",
                                   "t-parent"};
  task.owner = "window-1";
  // One upload baseline, keyed by local path, with both flags set and a nonzero offset.
  task.upload = {{"/home/a", UploadBaseline{SourceIdentity{5, 1, 2}, "/srv/a", true, true, 5}}};
  // transferred lies far above total, and the expected text shows the writer emitting both as
  // given.
  task.transferred = kMaxU64;
  task.total = 0;
  // All six flags true, so no boolean is written at its default.
  task.done = task.paused = task.prepared = task.managed = task.waiting = task.cancelled = true;
  task.error = "disk full";
  // The second result leaves target and message empty, and the expected text writes them as null
  // instead of leaving them out.
  task.details = {PathResult{"/a", "/b", "copied", "renamed"},
                  PathResult{"/c", std::nullopt, "failed", std::nullopt}};
  return task;
}

// One golden write check: the label shown on failure, the writer's output, the matching reread and
// the exact text expected.
struct TransferWriteCase {
  const char* name;
  std::string written;
  Reread reread;  // reading the expected text and writing it again gives it back
  std::string expected;
};

// Each case compares the writer's output with golden text, then reads that text and writes it
// again, which must give the same text back, so whatever the writer emits today the reader accepts
// without loss. The defaults cases show the empty form: upload, file, empty strings, null for each
// absent optional, {} for upload and [] for details.
TEST(TransferRecordGolden, WriterEmitsTodaysText) {
  const TransferWriteCase cases[] = {
      {"task, every field", task_text(full_transfer_task()), kAsTask,
       R"({"id":"t-1","spec":{"direction":"download","kind":"dir","session_id":"s-1",)"
       R"("local_path":"/home/été \"q\" \\","remote_path":"/srv/data",)"
       R"("conflicts":{"/srv/data/a":{"action":"overwrite"},"/srv/data/b":{"action":"skip"},)"
       R"("/srv/data/c":{"action":"rename","localPath":"/home/c-1"}},"source":{"size":10,)"
       R"("mtime_nanos":1700000000123456789,"mtime":1700000000},)"
       R"("baselines":{"/srv/data/a":{"size":0,"mtime_nanos":null,"mtime":null}},)"
       R"("sync_guard":{"local_root":"/home","remote_root":"/srv","path":"data",)"
       R"("local":{"kind":"file","size":10,"modified":1700000000,"modifiedNanos":123},)"
       R"("remote":null}},"presentation":{"priority":"preview","options":{"preserveModified":true,)"
       R"("preservePermissions":false,"rejectSymlinks":true},"conflictGroup":"group",)"
       R"("hostId":"host-1","hostName":"Host One","taskId":"t-0","parentId":"t-parent"},)"
       R"("owner":"window-1","upload":{"/home/a":{"source":{"size":5,"mtime_nanos":1,"mtime":2},)"
       R"("target":"/srv/a","committed":true,"skipped":true,"offset":5}},)"
       R"("transferred":18446744073709551615,"total":0,"done":true,"paused":true,)"
       R"("error":"disk full","prepared":true,"managed":true,"waiting":true,"cancelled":true,)"
       R"("details":[{"path":"/a","target":"/b","outcome":"copied","message":"renamed"},)"
       R"({"path":"/c","target":null,"outcome":"failed","message":null}]})"},
      {"task, defaults", task_text(Task{}), kAsTask,
       R"({"id":"","spec":{"direction":"upload","kind":"file","session_id":"","local_path":"",)"
       R"("remote_path":"","conflicts":null,"source":null,"baselines":null,"sync_guard":null},)"
       R"("presentation":{"priority":null,"options":null,"conflictGroup":null,"hostId":null,)"
       R"("hostName":null,"taskId":null,"parentId":null},"owner":"","upload":{},"transferred":0,)"
       R"("total":0,"done":false,"paused":false,"error":null,"prepared":false,"managed":false,)"
       R"("waiting":false,"cancelled":false,"details":[]})"},
      {"presentation, normal priority",
       presentation_to_json(
           Presentation{TransferPriority::kNormal, TransferOptions{}, "", {}, {}, {}, {}})
           .dump(),
       kAsPresentation,
       R"({"priority":"normal","options":{"preserveModified":false,"preservePermissions":false,)"
       R"("rejectSymlinks":false},"conflictGroup":"","hostId":null,"hostName":null,"taskId":null,)"
       R"("parentId":null})"},
      {"guard, both sides, times absent and zero",
       guard_to_json(
           Guard{"", "", "", Identity{"dir", 0, {}, {}}, Identity{"file", kMaxU64, 0u, 0u}})
           .dump(),
       kAsGuard,
       R"({"local_root":"","remote_root":"","path":"","local":{"kind":"dir","size":0,)"
       R"("modified":null,"modifiedNanos":null},"remote":{"kind":"file",)"
       R"("size":18446744073709551615,"modified":0,"modifiedNanos":0}})"},
      {"journal", journal_text(Journal{7, Limits{1, 2, 3, kMaxU64}, {Task{}}}), kAsJournal,
       R"({"version":7,"limits":{"globalConcurrency":1,"hostConcurrency":2,"bytesPerSecond":3,)"
       R"("hostBytesPerSecond":18446744073709551615},"tasks":[{"id":"",)"
       R"("spec":{"direction":"upload","kind":"file","session_id":"","local_path":"",)"
       R"("remote_path":"","conflicts":null,"source":null,"baselines":null,"sync_guard":null},)"
       R"("presentation":{"priority":null,"options":null,"conflictGroup":null,"hostId":null,)"
       R"("hostName":null,"taskId":null,"parentId":null},"owner":"","upload":{},"transferred":0,)"
       R"("total":0,"done":false,"paused":false,"error":null,"prepared":false,"managed":false,)"
       R"("waiting":false,"cancelled":false,"details":[]}]})"},
  };
  // SCOPED_TRACE labels each failure with the case name, since one loop runs every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written, c.expected);
    // Rereading expected rather than written keeps the round-trip check meaningful even when the
    // writer's own comparison fails.
    EXPECT_EQ(c.reread(c.expected), c.expected);
  }
}

// One golden read check: which reader and writer pair, the input text, and the expected answer.
struct TransferReadCase {
  Reread reread;
  std::string text;
  std::string expected;  // the record written back, or the message
};

// Accepted inputs must come back in the writer's normal form, whatever order or shape they came
// in; refused ones must give the exact message with the line and 1-based column where reading
// stopped, which is just after the offending value or at the brace closing an object that lacks a
// field, as "{}" reports column 2.
TEST(TransferRecordGolden, ReaderAcceptsAndRefusesAsToday) {
  // Only the five required spec fields, 90 characters; cutting its closing brace and adding
  // ,"conflicts":[] puts the offending ] at column 104.
  const std::string spec = R"({"direction":"upload","kind":"file","session_id":"s",)"
                           R"("local_path":"/l","remote_path":"/r"})";
  // An unclosed task of 222 characters with every field up to managed except done; cases close it
  // or append fields, and the columns follow from its length: "}" lands at 223 where done is
  // missing, ,"done":null ends at 234, ,"done":true,"error":5 at 244 and ,"done":true,"details":{}
  // at 247.
  const std::string task_head = R"({"id":"t","spec":)" + spec +
                                R"(,"presentation":{},"owner":"o","upload":{},"transferred":1,)"
                                R"("total":2,"paused":false,"prepared":false,"managed":true)";
  // The accepted forms show that a record may be an array of its fields in declaration order, all
  // 15 for Task; that fields may come in any order; that unknown fields, nested or repeated, are
  // skipped; and that absent optional fields default: waiting and cancelled to false, source times
  // to null, options to all false, limits to 8, 4, 0 and 0. An enumeration may be a word or a
  // one-key map to null. A repeated conflicts key keeps its last entry, and an overwrite ignores
  // any localPath, even one of the wrong type.
  const TransferReadCase cases[] = {
      // Accepted forms.
      {kAsTask,
       R"(["t",["download","dir","s","/l","/r",null,null,null,null],)"
       R"([null,null,null,null,null,null,null],"o",{},1,2,true,false,null,false,true,false,)"
       R"(false,[]])",
       R"({"id":"t","spec":{"direction":"download","kind":"dir","session_id":"s",)"
       R"("local_path":"/l","remote_path":"/r","conflicts":null,"source":null,"baselines":null,)"
       R"("sync_guard":null},"presentation":{"priority":null,"options":null,"conflictGroup":null,)"
       R"("hostId":null,"hostName":null,"taskId":null,"parentId":null},"owner":"o","upload":{},)"
       R"("transferred":1,"total":2,"done":true,"paused":false,"error":null,"prepared":false,)"
       R"("managed":true,"waiting":false,"cancelled":false,"details":[]})"},
      {kAsTask,
       R"({"details":[{"outcome":"ok","path":"/p"}],"x":{"deep":[null]},"done":false,)"
       R"("managed":false,"prepared":true,"error":"e","paused":true,"total":0,)"
       R"("transferred":3,"upload":{"/u":{"offset":1,"skipped":false,"committed":true,)"
       R"("target":"/t","source":{"size":1}}},"owner":"o","presentation":{"taskId":"p"},)"
       R"("spec":)" +
           spec + R"(,"id":"t","x":1})",
       R"({"id":"t","spec":{"direction":"upload","kind":"file","session_id":"s","local_path":"/l",)"
       R"("remote_path":"/r","conflicts":null,"source":null,"baselines":null,"sync_guard":null},)"
       R"("presentation":{"priority":null,"options":null,"conflictGroup":null,"hostId":null,)"
       R"("hostName":null,"taskId":"p","parentId":null},"owner":"o",)"
       R"("upload":{"/u":{"source":{"size":1,"mtime_nanos":null,"mtime":null},"target":"/t",)"
       R"("committed":true,"skipped":false,"offset":1}},"transferred":3,"total":0,"done":false,)"
       R"("paused":true,"error":"e","prepared":true,"managed":false,"waiting":false,)"
       R"("cancelled":false,"details":[{"path":"/p","target":null,)"
       R"("outcome":"ok","message":null}]})"},
      {kAsSpec,
       R"({"direction":{"download":null},"kind":{"dir":null},"session_id":"s","local_path":"/l",)"
       R"("remote_path":"/r","conflicts":{"/a":{"action":"skip"},"/a":{"action":"rename",)"
       R"("localPath":"/b"}},"baselines":{},"source":null,"sync_guard":null})",
       R"({"direction":"download","kind":"dir","session_id":"s","local_path":"/l",)"
       R"("remote_path":"/r","conflicts":{"/a":{"action":"rename","localPath":"/b"}},)"
       R"("source":null,"baselines":{},"sync_guard":null})"},
      {kAsPresentation, R"({"priority":{"normal":null},"options":{}})",
       R"({"priority":"normal","options":{"preserveModified":false,"preservePermissions":false,)"
       R"("rejectSymlinks":false},"conflictGroup":null,"hostId":null,"hostName":null,)"
       R"("taskId":null,"parentId":null})"},
      {kAsPresentation, R"({"priority":"preview","options":[false,true,false]})",
       R"({"priority":"preview","options":{"preserveModified":false,"preservePermissions":true,)"
       R"("rejectSymlinks":false},"conflictGroup":null,"hostId":null,"hostName":null,)"
       R"("taskId":null,"parentId":null})"},
      {kAsConflict, R"({"localPath":"/b","action":"rename"})",
       R"({"action":"rename","localPath":"/b"})"},
      {kAsConflict, R"({"action":{"overwrite":null},"localPath":7,"other":[1]})",
       R"({"action":"overwrite"})"},
      {kAsSource, "[1,null,2]", R"({"size":1,"mtime_nanos":null,"mtime":2})"},
      {kAsSource, R"({"size":1,"x":1,"x":2})", R"({"size":1,"mtime_nanos":null,"mtime":null})"},
      {kAsLimits, "{}",
       R"({"globalConcurrency":8,"hostConcurrency":4,"bytesPerSecond":0,"hostBytesPerSecond":0})"},
      {kAsLimits, "[1,2,3,18446744073709551615]",
       R"({"globalConcurrency":1,"hostConcurrency":2,"bytesPerSecond":3,)"
       R"("hostBytesPerSecond":18446744073709551615})"},
      {kAsJournal, R"({"tasks":[],"limits":[8,4,0,0],"version":4294967295})",
       R"({"version":4294967295,"limits":{"globalConcurrency":8,"hostConcurrency":4,)"
       R"("bytesPerSecond":0,"hostBytesPerSecond":0},"tasks":[]})"},
      // Missing fields: the first in declaration order is named.
      {kAsTask, "{}", "missing field `id` at line 1 column 2"},
      {kAsTask, task_head + "}", "missing field `done` at line 1 column 223"},
      {kAsSpec, R"({"direction":"upload","kind":"file","session_id":"s","local_path":"/l"})",
       "missing field `remote_path` at line 1 column 71"},
      {kAsIdentity, R"({"kind":"file"})", "missing field `size` at line 1 column 15"},
      {kAsGuard, R"({"local_root":"/l","remote_root":"/r"})",
       "missing field `path` at line 1 column 38"},
      {kAsBaseline, R"({"source":{"size":1},"target":"/t","committed":true,"skipped":false})",
       "missing field `offset` at line 1 column 68"},
      {kAsPathResult, R"({"path":"/p"})", "missing field `outcome` at line 1 column 13"},
      {kAsSource, R"({"mtime":1})", "missing field `size` at line 1 column 11"},
      {kAsConflict, R"({"localPath":"/b"})", "missing field `action` at line 1 column 18"},
      {kAsConflict, R"({"action":"rename"})", "missing field `localPath` at line 1 column 19"},
      {kAsJournal, "{\"version\":1,\n  \"limits\":{}\n}",
       "missing field `tasks` at line 3 column 1"},
      // Repeated fields.
      {kAsTask, R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {kAsLimits, R"({"hostConcurrency":1,"x":0,"hostConcurrency":1})",
       "duplicate field `hostConcurrency` at line 1 column 44"},
      // Wrong types.
      {kAsTask, R"("t")", R"(invalid type: string "t", expected struct Task at line 1 column 3)"},
      {kAsTask, task_head + R"(,"done":null})",
       "invalid type: null, expected a boolean at line 1 column 234"},
      {kAsTask, task_head + R"(,"done":true,"details":{}})",
       "invalid type: map, expected a sequence at line 1 column 247"},
      {kAsSpec, spec.substr(0, spec.size() - 1) + R"(,"conflicts":[]})",
       "invalid type: sequence, expected a map at line 1 column 104"},
      {kAsTask, task_head + R"(,"done":true,"error":5})",
       "invalid type: integer `5`, expected a string at line 1 column 244"},
      {kAsSpec, R"({"direction":"upload","kind":"file","session_id":1})",
       "invalid type: integer `1`, expected a string at line 1 column 50"},
      {kAsPresentation, R"({"options":1})",
       "invalid type: integer `1`, expected struct Options at line 1 column 12"},
      {kAsPresentation, R"({"hostName":["x"]})",
       "invalid type: sequence, expected a string at line 1 column 17"},
      {kAsOptions, R"({"rejectSymlinks":"true"})",
       R"(invalid type: string "true", expected a boolean at line 1 column 24)"},
      {kAsConflict, R"("skip")",
       R"(invalid type: string "skip",)"
       R"( expected internally tagged enum DownloadConflict at line 1 column 6)"},
      {kAsConflict, "null",
       "invalid type: null, expected internally tagged enum DownloadConflict at line 1 column 4"},
      {kAsIdentity, R"({"kind":false,"size":1})",
       "invalid type: boolean `false`, expected a string at line 1 column 13"},
      {kAsSource, R"({"size":"1"})",
       R"(invalid type: string "1", expected u64 at line 1 column 11)"},
      {kAsGuard, R"({"local_root":"/l","remote_root":"/r","path":"p","local":"x"})",
       R"(invalid type: string "x", expected struct Identity at line 1 column 60)"},
      // Enumeration words.
      {kAsSpec, R"({"direction":"sideways"})",
       "unknown variant `sideways`, expected `upload` or `download` at line 1 column 23"},
      {kAsSpec, R"({"direction":"upload","kind":"folder"})",
       "unknown variant `folder`, expected `file` or `dir` at line 1 column 37"},
      {kAsSpec, R"({"direction":{"Upload":null}})",
       "unknown variant `Upload`, expected `upload` or `download` at line 1 column 22"},
      {kAsSpec, R"({"direction":{"upload":null,"download":null}})",
       "invalid length 2, expected map with a single key at line 1 column 44"},
      {kAsSpec, R"({"direction":{}})",
       "invalid length 0, expected map with a single key at line 1 column 15"},
      {kAsSpec, R"({"direction":{"upload":1}})",
       "invalid type: integer `1`, expected unit variant at line 1 column 24"},
      {kAsSpec, R"({"direction":5})",
       "invalid type: integer `5`, expected string or map at line 1 column 14"},
      {kAsPresentation, R"({"priority":"high"})",
       "unknown variant `high`, expected `normal` or `preview` at line 1 column 18"},
      {kAsConflict, R"({"action":"Skip"})",
       "unknown variant `Skip`, expected one of `overwrite`, `skip`,"
       " `rename` at line 1 column 16"},
      // Numbers out of range or not unsigned integers.
      {kAsSource, R"({"size":18446744073709551616})",
       "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 28"},
      {kAsSource, R"({"size":-1})", "invalid type: integer `-1`, expected u64 at line 1 column 10"},
      {kAsSource, R"({"size":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 11"},
      {kAsSource, R"({"size":1e3})",
       "invalid type: floating point `1e3`, expected u64 at line 1 column 11"},
      {kAsLimits, R"({"bytesPerSecond":-0})",
       "invalid type: integer `-0`, expected u64 at line 1 column 20"},
      {kAsJournal, R"({"version":4294967296,"limits":{},"tasks":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      // The array form's length.
      {kAsTask, R"(["t"])",
       "invalid length 1, expected struct Task with 15 elements at line 1 column 5"},
      {kAsLimits, "[1,2,3,4,5]",
       "invalid length 5, expected fewer elements in array at line 1 column 11"},
      {kAsOptions, "[]",
       "invalid length 0, expected struct Options with 3 elements at line 1 column 2"},
      {kAsSource, "[1,\n2]",
       "invalid length 2, expected struct SourceIdentity with 3 elements at line 2 column 2"},
      // Text that is not one JSON value.
      {kAsLimits, "{} {}", "trailing characters at line 1 column 4"},
      {kAsLimits, R"({"globalConcurrency":1,})", "key must be a string at line 1 column 24"},
  };
  // Among refusals, a missing field names the first absent one in declaration order, a repeated
  // known field is refused although unknown repeats pass, and the u32 version takes 4294967295 but
  // not one more, which is reported as an invalid value rather than a wrong type.
  for (const auto& c : cases) {
    // Traced by input text, since read cases carry no label.
    SCOPED_TRACE(c.text);
    // Number refusals name how the text was read: a value past the u64 range arrives as floating
    // point, "-1" and even "-0" as signed integers, "1.5" and "1e3" as floating point. A short
    // array names the length wanted, a long one asks for fewer elements, and text after one
    // complete value or a comma before a closing brace is refused outright.
    EXPECT_EQ(c.reread(c.text), c.expected);
  }
}

}  // namespace
}  // namespace ombrel::transfers
