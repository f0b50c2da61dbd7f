/*
 * Reads, checks and rewrites the known_hosts file. Lookups scan every line with the lookup-field
 * splitter. Listing, removing and clearing parse lines fully and work on each host pattern, giving
 * every listed pattern an id derived from its content. Edits rebuild the text line by line and
 * save_known_hosts replaces the file through a temporary file and a rename. Callers that read and
 * then write hold known_hosts_file_lock for the whole sequence.
 */
#include "connections/known_hosts_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

#include "base/app_paths.hpp"
#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "connections/known_hosts_line.hpp"
#include "ssh/host_name.hpp"

namespace ombrel::connections {
namespace {

AppError error_of(ErrorCode code, std::string detail) { return AppError{code, std::move(detail)}; }

// One line as a view into the caller's text, which must outlive it; has_feed records whether the
// line ended with a line feed.
struct Line {
  std::string_view content;  // without the line feed
  bool has_feed = false;
};

// Empty text gives no lines, and a final feed adds no empty line. For example, "a\nb" gives {"a",
// true}, {"b", false}, while "a\n" gives only {"a", true}.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos) {
      lines.push_back({text, false});
      break;
    }
    lines.push_back({text.substr(0, feed), true});
    text.remove_prefix(feed + 1);
  }
  return lines;
}

// Lower-case hex with the high nibble first, two digits per byte; e.g. byte 0x3f gives "3f".
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The line with its patterns replaced by `kept`, or nothing when none is kept.
std::optional<std::string> rebuild_line(const Line& line, const KnownHostsLine& parsed,
                                        const std::vector<std::string>& kept) {
  // With no pattern left, the whole line is dropped, feed included.
  if (kept.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i != 0) out += ',';
    out += kept[i];
  }
  // Everything after the patterns, meaning the key type, key and any comment, is copied verbatim
  // from patterns_end.
  out.append(line.content.substr(parsed.patterns_end));
  if (line.has_feed) out += '\n';
  return out;
}

std::string system_error(int error) { return std::strerror(error); }

}  // namespace

Json known_host_entry_json(const KnownHostEntry& entry) {
  Json json = Json::object();
  json["id"] = entry.id;
  json["host"] = entry.host;
  json["port"] = entry.port;
  json["keyType"] = entry.key_type;
  json["fingerprint"] = entry.fingerprint;
  return json;
}

// One mutex for the process; it orders threads in this process only, not other programs editing
// the file.
std::mutex& known_hosts_file_lock() {
  static std::mutex lock;
  return lock;
}

Expected<std::filesystem::path, AppError> known_hosts_path(const AppHandle& app) {
  const auto& dir = app.app_data_dir();
  // A missing data directory is reported as a verification failure carrying the directory error's
  // text.
  if (!dir) return unexpected(error_of(ErrorCode::kSshHostKeyVerificationFailed, dir.error()));
  return *dir / "known_hosts";
}

Expected<std::string, AppError> read_known_hosts_text(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) {
    // Only a missing file counts as empty; any other read error is reported.
    if (text.error() == std::errc::no_such_file_or_directory) return std::string();
    return unexpected(error_of(ErrorCode::kSshKnownHostsReadFailed, text.error().message()));
  }
  return std::move(*text);
}

namespace {

// Tries each comma-separated piece in turn, the last being the rest after the final comma; e.g.
// "a,b" for wanted "b" fails on "a", then matches "b".
bool names_host(std::string_view patterns, std::string_view wanted) {
  for (;;) {
    const std::size_t comma = patterns.find(',');
    if (pattern_matches(patterns.substr(0, comma), wanted)) return true;
    if (comma == std::string_view::npos) return false;
    patterns.remove_prefix(comma + 1);
  }
}

}  // namespace

Expected<KnownHostStatus, AppError> check_known_host(const std::filesystem::path& path,
                                                     std::string_view host, std::uint16_t port,
                                                     std::string_view key_blob) {
  const auto failed = [](std::string detail) {
    return unexpected(error_of(ErrorCode::kSshHostKeyVerificationFailed, std::move(detail)));
  };
  auto text = read_whole_file(path);
  if (!text) return KnownHostStatus{};  // a file that cannot be opened knows no host
  if (!is_valid_utf8(*text)) return failed("known_hosts is not valid UTF-8");
  // Host and port are rendered as one text, which pattern_matches compares against each pattern.
  const std::string wanted = host_pattern_text(host, port);
  // Every line is read, even after a match: a damaged key of the host further down fails
  // the lookup all the same.
  bool trusted = false;
  std::optional<std::string> first_recorded;
  for (const Line& line : split_lines(*text)) {
    // Lines the splitter cannot read, and lines naming other hosts, are skipped unchecked.
    auto fields = split_lookup_fields(line.content);
    if (!fields || !names_host(fields->patterns, wanted)) continue;
    auto blob = base64_decode(fields->key);
    if (!blob) return failed("the key recorded for " + wanted + " is not base64");
    if (auto type = public_key_blob_type(*blob); !type) {
      return failed("the key recorded for " + wanted + " is unreadable: " + type.error());
    }
    // Trusted as soon as any matching line holds exactly the offered key blob.
    trusted = trusted || *blob == key_blob;
    // A changed key reports the fingerprint of the first recorded key for this host, even when
    // later lines hold others.
    if (!first_recorded) first_recorded = sha256_fingerprint_text(*blob);
  }
  if (trusted) return KnownHostStatus{KnownHostStatus::Kind::kTrusted, {}};
  if (first_recorded) return KnownHostStatus{KnownHostStatus::Kind::kChanged, *first_recorded};
  return KnownHostStatus{};
}

Expected<void, AppError> save_known_hosts(const std::filesystem::path& path,
                                          std::string_view text) {
  const auto failed = [](std::string detail) {
    return unexpected(error_of(ErrorCode::kSshHostKeySaveFailed, std::move(detail)));
  };
  const std::filesystem::path dir = path.parent_path();
  // A bare file name has no parent directory to write the temporary file into.
  if (dir.empty()) return failed("invalid known_hosts path: " + path.string());
  if (auto created = ensure_directory(dir); !created) return failed(std::move(created).error());

  // The temporary file sits in the same directory, so the rename stays within one file system.
  const std::filesystem::path temporary = dir / ("." + path.filename().string() + ".tmp");
  // Owner-only permissions; O_TRUNC discards any temporary left by an earlier failed save.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failed("cannot create " + temporary.string() + ": " + system_error(errno));
  // On any failure after creation the temporary file is closed and removed, and the existing
  // known_hosts is left untouched.
  const auto abandon = [&](int cause) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return failed(temporary.string() + ": " + system_error(cause));
  };
  std::size_t written = 0;
  // write may be partial, so the loop continues from the bytes written; an interrupted write is
  // retried.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(errno);
    written += static_cast<std::size_t>(n);
  }
  int synced = 0;
  // Flushed before the rename, so the name never points to a file whose contents are not on disk.
  do {
    synced = ::fsync(fd);
  } while (synced != 0 && errno == EINTR);
  if (synced != 0) return abandon(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(errno);
  ::close(fd);
  // The directory is synced to persist the rename. This step is best effort: failing to open or
  // sync it does not fail the save.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    static_cast<void>(::fsync(dir_fd));
    ::close(dir_fd);
  }
  return {};
}

Expected<void, AppError> learn_host_key(const std::filesystem::path& path, std::string_view host,
                                        std::uint16_t port, std::string_view key_type,
                                        std::string_view key_blob) {
  // The host becomes the line's first field: a comma in it would trust the key for a
  // second host, a leading "@" or "|" would make the line a marker or a hashed entry.
  if (auto valid = ssh::check_host_name(host); !valid) {
    return unexpected(error_of(ErrorCode::kSshHostKeySaveFailed, std::move(valid).error()));
  }
  // The key type is written between spaces, so blanks, line breaks or a comma in it would shift or
  // split the line's fields.
  if (key_type.empty() || key_type.find_first_of(" \t\r\n,") != std::string_view::npos) {
    return unexpected(error_of(ErrorCode::kSshHostKeySaveFailed, "invalid key type"));
  }
  // The lock covers the check, the read and the save, so two learners cannot both append the same
  // host.
  std::lock_guard lock(known_hosts_file_lock());
  auto status = check_known_host(path, host, port, key_blob);
  if (!status) return unexpected(std::move(status).error());
  // A key already trusted writes nothing.
  if (status->kind == KnownHostStatus::Kind::kTrusted) return {};

  // Read again for editing. check_known_host treats any read failure as no host, but here only a
  // missing file is accepted.
  auto text = read_whole_file(path);
  std::string current;
  if (text) {
    current = std::move(*text);
  } else if (text.error() != std::errc::no_such_file_or_directory) {
    return unexpected(error_of(ErrorCode::kSshHostKeySaveFailed, text.error().message()));
  }
  if (!is_valid_utf8(current)) {
    return unexpected(error_of(ErrorCode::kSshHostKeySaveFailed, "known_hosts is not valid UTF-8"));
  }
  const std::string pattern = host_pattern_text(host, port);
  const std::string new_line =
      pattern + " " + std::string(key_type) + " " + base64_encode(key_blob);

  std::string updated;
  // An unknown host is appended, after adding a feed when the last line lacks one; e.g. "x"
  // becomes "x\n" followed by the new line.
  if (status->kind == KnownHostStatus::Kind::kUnknown) {
    updated = current;
    if (!updated.empty() && updated.back() != '\n') updated += '\n';
    updated += new_line + "\n";
  } else {
    // A changed key is rewritten in place. Every line whose first field contains the exact pattern
    // text is removed, the first one being replaced by the new line, and all other lines are kept.
    bool replaced = false;
    for (const Line& line : split_lines(current)) {
      std::string_view content = line.content;
      // A trailing CR is dropped and each kept line is written with a single feed, so CRLF lines
      // become LF and a last line without a feed gains one.
      if (content.ends_with('\r')) content.remove_suffix(1);
      // The first white-space separated token, split at commas.
      std::size_t start = 0;
      while (start < content.size() && (content[start] == ' ' || content[start] == '\t')) ++start;
      std::size_t end = start;
      while (end < content.size() && content[end] != ' ' && content[end] != '\t') ++end;
      std::string_view first = content.substr(start, end - start);
      bool names_host = false;
      while (!names_host) {
        const std::size_t comma = first.find(',');
        // Exact text comparison, not pattern_matches: a line that matched only by wildcard is left
        // in place.
        names_host = first.substr(0, comma) == pattern;
        if (comma == std::string_view::npos) break;
        first.remove_prefix(comma + 1);
      }
      if (!names_host) {
        updated.append(content);
        updated += '\n';
      } else if (!replaced) {
        updated += new_line + "\n";
        replaced = true;
      }
    }
    // When no line names the pattern exactly, as with a wildcard match, the new line is appended
    // at the end.
    if (!replaced) updated += new_line + "\n";
  }
  return save_known_hosts(path, updated);
}

std::vector<KnownHostEntry> list_known_hosts(std::string_view text) {
  std::vector<KnownHostEntry> entries;
  // Counts identical host, port, type and fingerprint combinations, so repeated entries get
  // distinct ids through their occurrence number.
  std::map<std::tuple<std::string, std::uint16_t, std::string, std::string>, unsigned> seen;
  const std::vector<Line> lines = split_lines(text);
  for (std::size_t line_index = 0; line_index < lines.size(); ++line_index) {
    auto parsed = parse_known_hosts_line(lines[line_index].content);
    if (!parsed) continue;
    const std::string fingerprint = sha256_fingerprint_text(parsed->key_blob);
    for (std::size_t pattern_index = 0; pattern_index < parsed->patterns.size(); ++pattern_index) {
      const auto& pattern = parsed->patterns[pattern_index];
      // Patterns without a host are not listed and get no id.
      if (!pattern.host) continue;
      const unsigned occurrence =
          seen[{*pattern.host, pattern.port, parsed->key_type, fingerprint}]++;
      // The id material is separated by NULs and built from content and occurrence only, not from
      // position, so moving lines leaves ids unchanged; a second identical entry differs only by
      // occurrence 1.
      std::string material = *pattern.host;
      material += '\0';
      material += std::to_string(pattern.port);
      material += '\0';
      material += parsed->key_type;
      material += '\0';
      material += fingerprint;
      material += '\0';
      material += std::to_string(occurrence);
      // The id is "kh_" followed by the hex of the material's SHA-256; line and pattern indexes
      // are stored for remove_known_host_entry.
      entries.push_back({"kh_" + hex(sha256(material)), *pattern.host, pattern.port,
                         parsed->key_type, fingerprint, line_index, pattern_index});
    }
  }
  return entries;
}

Expected<std::string, AppError> remove_known_host_entry(std::string_view text,
                                                        std::string_view entry_id) {
  const auto not_found =
      unexpected(error_of(ErrorCode::kSshKnownHostsEntryNotFound, std::string(entry_id)));
  const KnownHostEntry* entry = nullptr;
  // The entry pointer refers into this vector, which lives until the function returns.
  const std::vector<KnownHostEntry> entries = list_known_hosts(text);
  for (const auto& candidate : entries) {
    if (candidate.id == entry_id) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return not_found;
  const std::vector<Line> lines = split_lines(text);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // All other lines are copied byte for byte with their original feed.
    if (i != entry->line_index) {
      out.append(lines[i].content);
      if (lines[i].has_feed) out += '\n';
      continue;
    }
    auto parsed = parse_known_hosts_line(lines[i].content);
    if (!parsed) return not_found;
    std::vector<std::string> kept;
    for (std::size_t p = 0; p < parsed->patterns.size(); ++p) {
      // Only the chosen pattern is removed; the line's other patterns stay, and the line is
      // dropped when none remain.
      if (p != entry->pattern_index) kept.push_back(parsed->patterns[p].text);
    }
    if (auto rebuilt = rebuild_line(lines[i], *parsed, kept)) out += *rebuilt;
  }
  return out;
}

// Removes every pattern that names a host. Patterns without a host are kept, and lines that do not
// parse or list no host are copied verbatim.
std::optional<std::string> clear_known_hosts(std::string_view text) {
  bool changed = false;
  std::string out;
  for (const Line& line : split_lines(text)) {
    auto parsed = parse_known_hosts_line(line.content);
    std::vector<std::string> kept;
    bool listable = false;
    if (parsed) {
      for (const auto& pattern : parsed->patterns) {
        if (pattern.host) {
          listable = true;
        } else {
          kept.push_back(pattern.text);
        }
      }
    }
    if (!listable) {
      out.append(line.content);
      if (line.has_feed) out += '\n';
      continue;
    }
    changed = true;
    if (auto rebuilt = rebuild_line(line, *parsed, kept)) out += *rebuilt;
  }
  // Nothing removed gives nullopt, which known_hosts_clear treats as "do not write".
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace ombrel::connections
