#pragma once

// The change log beside transfers.json ("transfers.json.log"). A change to the journal is
// made durable by appending one line that holds only what changed (the new or changed
// tasks whole, the forgotten ids, the limits when they changed) and syncing it, instead of
// replacing the whole file; transfers.json is replaced, and the log begun anew, once the
// log would grow past the journal's own size. Each line names the digest of the
// transfers.json text it continues, so lines left from before the last replacement are
// passed over; the last line without its line break is a write cut short and is dropped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/unique_fd.hpp"
#include "transfers/journal_record.hpp"
#include "transfers/recorded_journal.hpp"

namespace ombrel::transfers {

std::filesystem::path change_log_path(const std::filesystem::path& journal_path);

// FNV-1a over a text given in pieces.
class TextDigest {
 public:
  void add(std::string_view piece);
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 14695981039346656037ull;
};

std::uint64_t digest_of(std::string_view text);
// As lines name it: sixteen lower-case hexadecimal digits.
std::string digest_text(std::uint64_t digest);

// One line of the log, line break included.
std::string change_log_line(const JournalChange& change, std::uint64_t after);

class ChangeLogWriter {
 public:
  // transfers.json was just replaced by a text with this digest: what the log holds is
  // stale, and the next line starts it anew.
  void continue_after(std::uint64_t digest);
  // Nothing to continue: the next change must replace transfers.json.
  void stop();
  std::optional<std::uint64_t> continues() const { return digest_; }
  // Bytes of the lines that continue the current transfers.json.
  std::uint64_t size() const { return size_; }

  // Appends the line and syncs it; after a failure the log is stopped.
  Result<void> append(const std::filesystem::path& log_path, std::string_view line);

 private:
  UniqueFd fd_;
  std::optional<std::uint64_t> digest_;
  std::uint64_t size_ = 0;
};

// Applies to `journal`, read from a transfers.json text with digest `digest`, every line of
// `log_text` that continues it. A complete line that cannot be read fails the whole load
// with "line N: " and the reader's message.
Result<void> apply_change_log(std::string_view log_text, std::uint64_t digest, Journal& journal);

}  // namespace ombrel::transfers
