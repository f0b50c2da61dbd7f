/*
 * Writes the rule journal text straight from the records map. Text is appended to one reserved
 * string, which is passed to `write` whenever it reaches kPieceSize after a baseline entry, and
 * once more at the end with the rest. Each baseline entry goes through EntryBuffer when its path
 * and kinds are short and need no JSON escaping. Otherwise it goes through the writer that appends
 * field by field. Both give the same bytes.
 */
#include "sync/rules/journal_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/json.hpp"
#include "sync/rules/rule_journal.hpp"

namespace ombrel::sync {

namespace {

// A piece is handed on once it reaches this size; one entry more never passes the slack.
constexpr std::size_t kPieceSize = 256 * 1024;
constexpr std::size_t kPieceSlack = 16 * 1024;

void append_number(std::string& out, std::uint64_t value) {
  // 24 bytes hold the 20 digits of the largest uint64.
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

void append_optional_number(std::string& out, const std::optional<std::uint64_t>& value) {
  if (value) {
    append_number(out, *value);
  } else {
    out += "null";
  }
}

// An unknown side writes null, and an unknown time writes null under its own key, so every key is
// always present.
void append_side(std::string& out, const std::optional<Identity>& side) {
  if (!side) {
    out += "null";
    return;
  }
  out += "{\"kind\":";
  append_json_text(out, side->kind);
  out += ",\"size\":";
  append_number(out, side->size);
  out += ",\"modified\":";
  append_optional_number(out, side->modified);
  out += ",\"modifiedNanos\":";
  append_optional_number(out, side->modified_nanos);
  out += '}';
}

// "<path>":{"local":Identity|null,"remote":Identity|null}
void append_baseline_entry_slowly(std::string& out, const std::string& path,
                                  const Baseline& state) {
  append_json_text(out, path);
  out += ":{\"local\":";
  append_side(out, state.local);
  out += ",\"remote\":";
  append_side(out, state.remote);
  out += '}';
}

// The same text put together in a buffer on the stack and appended once: the baseline's
// entries are nearly all of the journal, and appending them a field at a time is most of
// its cost.
class EntryBuffer {
 public:
  // Longer paths and kinds take the slow way. This bounds a buffered entry at 719 bytes, inside
  // the 800 of buffer_.
  static constexpr std::size_t kLongestPlainText = 160;

  // Plain text is short and goes into JSON unchanged, so quotes can be put around the raw bytes. A
  // null side has no kind to check.
  static bool fits(const std::string& path, const Baseline& state) {
    return plain(path) && plain_side(state.local) && plain_side(state.remote);
  }

  std::string_view format(const std::string& path, const Baseline& state) {
    // Starting at the front reuses one buffer for every entry of a record. The returned view holds
    // only until the next format.
    at_ = buffer_;
    put_text(path);
    put(":{\"local\":");
    put_side(state.local);
    put(",\"remote\":");
    put_side(state.remote);
    put("}");
    return {buffer_, static_cast<std::size_t>(at_ - buffer_)};
  }

 private:
  static bool plain(std::string_view text) {
    return text.size() <= kLongestPlainText && copies_into_json_verbatim(text);
  }
  static bool plain_side(const std::optional<Identity>& side) { return !side || plain(side->kind); }

  void put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void put_text(std::string_view text) {
    *at_++ = '"';
    put(text);
    *at_++ = '"';
  }
  // 24 bytes fit any uint64, so to_chars has room for every value.
  void put_number(std::uint64_t value) { at_ = std::to_chars(at_, at_ + 24, value).ptr; }
  void put_optional_number(const std::optional<std::uint64_t>& value) {
    if (value) {
      put_number(*value);
    } else {
      put("null");
    }
  }
  void put_side(const std::optional<Identity>& side) {
    if (!side) {
      put("null");
      return;
    }
    put("{\"kind\":");
    put_text(side->kind);
    put(",\"size\":");
    put_number(side->size);
    put(",\"modified\":");
    put_optional_number(side->modified);
    put(",\"modifiedNanos\":");
    put_optional_number(side->modified_nanos);
    put("}");
  }

  // The path and two kinds of plain text with their quotes, the fixed keys (113 bytes) and
  // six numbers of at most 20 digits: 719 bytes at most.
  char buffer_[3 * kLongestPlainText + 320];
  char* at_ = buffer_;
};

void append_baseline_entry(std::string& out, EntryBuffer& buffer, const std::string& path,
                           const Baseline& state) {
  // e.g. a 161-byte path, or one with a quote, is written field by field.
  if (EntryBuffer::fits(path, state)) {
    out += buffer.format(path, state);
  } else {
    append_baseline_entry_slowly(out, path, state);
  }
}

}  // namespace

Result<void> write_journal_text(const std::map<std::string, Record>& records,
                                bool remote_watch_disabled, const transfers::JournalPieces& write) {
  std::string piece;
  // Reserving the slack as well lets the entry that passes kPieceSize usually fit without the
  // string growing.
  piece.reserve(kPieceSize + kPieceSlack);
  const auto hand_on = [&]() -> Result<void> {
    auto written = write(piece);
    // Cleared even after a failed write, keeping the reserved capacity.
    piece.clear();
    return written;
  };
  piece += "{\"version\":";
  append_number(piece, kSyncRuleJournalVersion);
  piece += ",\"records\":[";
  bool first_record = true;
  for (const auto& [id, record] : records) {
    if (!first_record) piece += ',';
    first_record = false;
    piece += "{\"rule\":";
    // The rule itself goes through the JSON library's lossy dump. Only baselines are written by
    // hand.
    piece += dump_json_lossy(write_rule(record.rule));
    piece += ",\"baseline\":{";
    bool first_path = true;
    EntryBuffer buffer;
    for (const auto& [path, state] : record.baseline) {
      if (!first_path) piece += ',';
      first_path = false;
      append_baseline_entry(piece, buffer, path, state);
      // A piece is handed on only between entries. e.g. at 262,300 bytes after an entry, the piece
      // goes out and starts again empty.
      if (piece.size() < kPieceSize) continue;
      if (auto written = hand_on(); !written) return written;
    }
    piece += "}}";
  }
  piece += "],\"remote_watch_disabled\":";
  piece += remote_watch_disabled ? "true" : "false";
  piece += '}';
  // The tail always holds at least the closing text, and it goes out last.
  return hand_on();
}

std::string serialize_rule_journal(const std::map<std::string, Record>& records,
                                   bool remote_watch_disabled) {
  std::string text;
  // The collecting writer never fails, so its result is dropped.
  static_cast<void>(
      write_journal_text(records, remote_watch_disabled, [&text](std::string_view piece) {
        text += piece;
        return Result<void>{};
      }));
  return text;
}

}  // namespace ombrel::sync
