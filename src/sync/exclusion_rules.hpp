#pragma once

// Exclusion lines in the gitignore format, relative to a sync root: their limits, how each
// line is cleaned and compiled, and the tests of one relative path against them. The last
// line that matches decides; files the transfer engine is still writing (".ombrel-part")
// are excluded whatever the lines say.
//
// The tests never look at ancestors: "build/" excludes the folder build, not build/out.o.
// The walk keeps the contents out by never entering an excluded folder; paths that come
// without their walk (a watcher's) use excluded_or_inside_excluded.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "sync/glob_pattern.hpp"
#include "sync/inventory.hpp"

namespace ombrel::sync {

inline constexpr std::size_t kMaxExclusionLines = 200;
inline constexpr std::size_t kMaxExclusionLineBytes = 512;
inline constexpr std::string_view kPartialFileSuffix = ".ombrel-part";
inline constexpr std::string_view kExcludedByRule = "excluded by rule";

// The callers' limits: at most 200 lines of at most 512 bytes each.
bool exclusion_lines_within_limits(const std::vector<std::string>& lines);

struct ExclusionPattern {
  std::string pattern;  // as compiled, after the cleaning rewrites
  bool negated = false;
  bool directory_only = false;
};

class ExclusionMatcher;

// What the lines say of one path as a file and as a folder.
struct ExclusionVerdict {
  bool as_file = false;
  bool as_dir = false;

  bool of_kind(bool is_dir) const { return is_dir ? as_dir : as_file; }
  bool as_any_kind() const { return as_file && as_dir; }
};

// Line by line; the first line that does not compile fails the whole build with
// sftp.sync_invalid_exclusion and that line as given.
Expected<ExclusionMatcher, AppError> build_exclusion_matcher(const std::vector<std::string>& lines);

class ExclusionMatcher {
 public:
  bool empty() const { return patterns_.empty(); }
  const std::vector<ExclusionPattern>& patterns() const { return patterns_; }

  // Both kinds from one pass over the lines: a walk asks before it knows the entry's kind
  // and again after.
  ExclusionVerdict verdict(std::string_view path) const;
  // The entry at `path`, of a known kind.
  bool is_excluded(std::string_view path, bool is_dir) const;
  // Excluded both as a file and as a folder: decided before the kind is read.
  bool excluded_as_any_kind(std::string_view path) const;
  // Excluded as any kind, or below a folder that is.
  bool excluded_or_inside_excluded(std::string_view path) const;

 private:
  friend Expected<ExclusionMatcher, AppError> build_exclusion_matcher(
      const std::vector<std::string>& lines);

  std::vector<ExclusionPattern> patterns_;
  std::vector<GlobProgram> programs_;
};

// One line through the cleaning steps: nothing for a comment or a blank line.
std::optional<ExclusionPattern> clean_exclusion_line(std::string_view line);

// The record a scan leaves for an entry it did not enter.
PathResult excluded_path_record(std::string path);

// Removes from both inventories every path that either scan excluded by rule, and every
// path below one, so that a path one side left out has no row at all.
void drop_excluded_paths(Inventory& local, Inventory& remote,
                         const std::vector<PathResult>& skipped);
// Whether drop_excluded_paths would remove anything from `inventory`: a few look-ups per
// excluded path instead of a pass over every entry.
bool holds_excluded_paths(const Inventory& inventory, const std::vector<PathResult>& skipped);

}  // namespace ombrel::sync
