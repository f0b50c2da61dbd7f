/*
 * Turns gitignore-style exclusion lines into cleaned patterns paired with compiled GlobPrograms,
 * and answers for one relative path whether it is excluded as a file, as a folder, or through an
 * excluded ancestor. build_exclusion_matcher runs each line through clean_exclusion_line and
 * GlobProgram::compile, keeping patterns_ and programs_ index for index. verdict walks the lines
 * from the last one. The scan-side helpers key on the records that excluded_path_record makes, and
 * strip those paths and everything below them from the local and remote inventories.
 */
#include "sync/exclusion_rules.hpp"

#include <set>
#include <utility>

#include "base/utf8.hpp"

namespace ombrel::sync {
namespace {

// The line without its trailing white space, decoded from the end: Unicode white space of
// several bytes ends a line as much as a blank does.
std::string_view trim_trailing_white_space(std::string_view line) {
  // Steps back one character at a time. start moves over at most three continuation bytes
  // (10xxxxxx), so the slice is the one- to four-byte sequence that ends at end.
  std::size_t end = line.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    const std::u32string decoded = decode_path_characters(line.substr(start, end - start));
    // A slice that is not exactly one character ends the trim, and so does any character that is
    // not white space. A run of stray continuation bytes, for example, decodes to several escaped
    // bytes.
    if (decoded.size() != 1 || !is_unicode_white_space(decoded.front())) break;
    end = start;
  }
  return line.substr(0, end);
}

bool has_partial_component(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    // With no slash left, slash - start is still large and substr keeps the rest, so the last
    // component is tested before the loop returns. "a/b.ombrel-part/c" stops at its second
    // component, so a folder with the suffix also excludes what lies below it.
    const std::string_view component = path.substr(start, slash - start);
    if (component.ends_with(kPartialFileSuffix)) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

bool exclusion_lines_within_limits(const std::vector<std::string>& lines) {
  // Both limits count the lines as callers pass them, comments included, and the length in bytes
  // of UTF-8, not in characters.
  if (lines.size() > kMaxExclusionLines) return false;
  for (const std::string& line : lines) {
    if (line.size() > kMaxExclusionLineBytes) return false;
  }
  return true;
}

std::optional<ExclusionPattern> clean_exclusion_line(std::string_view line) {
  if (line.starts_with('#')) return std::nullopt;
  // A line ending in a backslash and a blank is kept whole, so an escaped final blank stays part
  // of the pattern.
  if (!line.ends_with("\\ ")) line = trim_trailing_white_space(line);
  if (line.empty()) return std::nullopt;

  ExclusionPattern out;
  bool anchored = false;
  // An escaped "!" or "#" loses only its backslash, and the line is then neither negated nor
  // anchored.
  if (line.starts_with("\\!") || line.starts_with("\\#")) {
    line.remove_prefix(1);
  } else {
    if (line.starts_with('!')) {
      out.negated = true;
      line.remove_prefix(1);
    }
    if (line.starts_with('/')) {
      anchored = true;
      line.remove_prefix(1);
    }
  }
  if (line.ends_with('/')) {
    out.directory_only = true;
    line.remove_suffix(1);
    if (line.ends_with('\\')) line.remove_suffix(1);
  }
  out.pattern = std::string(line);
  if (!anchored && line.find('/') == std::string_view::npos && !line.starts_with("**/") &&
      line != "**") {
    out.pattern = "**/" + out.pattern;
  }
  if (out.pattern.ends_with("/**")) out.pattern += "/*";
  return out;
}

Expected<ExclusionMatcher, AppError> build_exclusion_matcher(
    const std::vector<std::string>& lines) {
  ExclusionMatcher matcher;
  for (const std::string& line : lines) {
    std::optional<ExclusionPattern> pattern = clean_exclusion_line(line);
    if (!pattern) continue;
    auto program = GlobProgram::compile(pattern->pattern);
    // The error carries the line as the caller gave it, not the cleaned pattern, and no partial
    // matcher is returned.
    if (!program) return unexpected(AppError{ErrorCode::kSftpSyncInvalidExclusion, line});
    matcher.patterns_.push_back(std::move(*pattern));
    matcher.programs_.push_back(std::move(*program));
  }
  return matcher;
}

ExclusionVerdict ExclusionMatcher::verdict(std::string_view path) const {
  // This is tested before the empty check, so paths in the partial suffix are excluded as both
  // kinds even when there are no lines at all.
  if (has_partial_component(path)) return {true, true};
  if (empty()) return {};
  if (path.starts_with("./")) path.remove_prefix(2);
  if (path.starts_with('/')) path.remove_prefix(1);
  // A scan tests every entry it meets: the buffers are kept per thread.
  thread_local std::u32string characters;
  thread_local GlobProgram::Scratch scratch;
  characters.clear();
  append_path_characters(path, characters);
  // The last line that matches decides; lines for folders only say nothing of a file.
  std::optional<bool> as_file;
  std::optional<bool> as_dir;
  // Walks back from the last line and stops once both kinds are decided. With "!build" followed by
  // "build/", "build/" matches first: it sets as_dir to true and leaves as_file open. Then
  // "!build" sets as_file to false, giving {false, true}.
  for (std::size_t i = patterns_.size(); i-- > 0 && !(as_file && as_dir);) {
    // A directory-only line cannot change as_file, so once as_dir is set it is not run.
    if (patterns_[i].directory_only && as_dir) continue;
    if (!programs_[i].matches(characters, scratch)) continue;
    if (!as_dir) as_dir = !patterns_[i].negated;
    if (!as_file && !patterns_[i].directory_only) as_file = !patterns_[i].negated;
  }
  return {as_file.value_or(false), as_dir.value_or(false)};
}

bool ExclusionMatcher::is_excluded(std::string_view path, bool is_dir) const {
  return verdict(path).of_kind(is_dir);
}

bool ExclusionMatcher::excluded_as_any_kind(std::string_view path) const {
  return verdict(path).as_any_kind();
}

bool ExclusionMatcher::excluded_or_inside_excluded(std::string_view path) const {
  // The path on its own counts only when it is excluded as both kinds, since its kind is not known
  // here. Ancestors are tested as folders, from the nearest parent up to the top-level component.
  if (excluded_as_any_kind(path)) return true;
  for (std::string_view parent = parent_path(path); !parent.empty(); parent = parent_path(parent)) {
    if (is_excluded(parent, true)) return true;
  }
  return false;
}

PathResult excluded_path_record(std::string path) {
  return PathResult{std::move(path), std::nullopt, "skipped", std::string(kExcludedByRule)};
}

bool holds_excluded_paths(const Inventory& inventory, const std::vector<PathResult>& skipped) {
  for (const PathResult& record : skipped) {
    if (record.message != kExcludedByRule) continue;
    if (inventory.contains(record.path)) return true;
    // Every path below it sorts together, right after this prefix.
    const std::string below = record.path + "/";
    // For the record "a", lower_bound("a/") skips "a.txt" because "." sorts before "/", and lands
    // on "a/b" if it exists. A key there that lacks the prefix means nothing lies below.
    const auto next = inventory.lower_bound(below);
    if (next != inventory.end() && next->first.starts_with(below)) return true;
  }
  return false;
}

void drop_excluded_paths(Inventory& local, Inventory& remote,
                         const std::vector<PathResult>& skipped) {
  std::set<std::string, std::less<>> excluded;
  for (const PathResult& record : skipped) {
    if (record.message == kExcludedByRule) excluded.insert(record.path);
  }
  // With no exclusions by rule, both inventories are left untouched and neither is walked.
  if (excluded.empty()) return;
  const auto inside_excluded = [&](std::string_view path) {
    for (; !path.empty(); path = parent_path(path)) {
      if (excluded.contains(path)) return true;
    }
    return false;
  };
  for (Inventory* inventory : {&local, &remote}) {
    std::erase_if(*inventory, [&](const auto& entry) { return inside_excluded(entry.first); });
  }
}

}  // namespace ombrel::sync
