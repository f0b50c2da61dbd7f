// Exclusion lines and paths: lines before the first NUL (one per "\n"), paths after it. Any
// line compiles or fails with its own text; each compiled pattern agrees with a plain
// backtracking reading of the same parse on short paths; the tests of a kind agree with the
// plain reading of the lines (the last that matches decides, lines for folders say nothing
// of a file); and the kind-free tests are consistent with the kind-aware one.

#include <functional>
#include <string>
#include <vector>

#include "sync/exclusion_rules.hpp"
#include "sync/glob_pattern.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using ombrel::sync::GlobNode;
using ombrel::sync::GlobSequence;

using Continue = std::function<bool(std::size_t)>;

// Tries node k at position pos and, through the continuation done, every way the remaining nodes
// can finish. The sequence matches only if done accepts the final position; the caller passes a
// test for at == text.size().
bool reference(const GlobSequence& nodes, std::size_t k, const std::u32string& text,
               std::size_t pos, const Continue& done) {
  if (k == nodes.size()) return done(pos);
  const GlobNode& node = nodes[k];
  // Alternatives take rest as their continuation, so matching resumes at node k+1 after whichever
  // alternative matched.
  const auto rest = [&](std::size_t at) { return reference(nodes, k + 1, text, at, done); };
  switch (node.kind) {
    case GlobNode::Kind::kLiteral:
      return pos < text.size() && text[pos] == node.literal && rest(pos + 1);
    case GlobNode::Kind::kAnyChar:
    case GlobNode::Kind::kClass:
      return pos < text.size() && node.accepts(text[pos]) && rest(pos + 1);
    // Tries the shortest span first and never consumes a '/': for "ab/c" from 0 it tries positions
    // 0, 1 and 2, then gives up at the slash.
    case GlobNode::Kind::kStar:
      for (std::size_t at = pos;; ++at) {
        if (rest(at)) return true;
        if (at == text.size() || text[at] == U'/') return false;
      }
    // Any run of characters including '/', up to the end of the text.
    case GlobNode::Kind::kAnyPath:
      for (std::size_t at = pos; at <= text.size(); ++at) {
        if (rest(at)) return true;
      }
      return false;
    // Skips either nothing or a prefix ending just after a '/', i.e. whole components: for "a/b/c"
    // from 0 it tries 0, 2 and 4.
    case GlobNode::Kind::kComponents:
      if (rest(pos)) return true;
      for (std::size_t at = pos + 1; at <= text.size(); ++at) {
        if (text[at - 1] == U'/' && rest(at)) return true;
      }
      return false;
    case GlobNode::Kind::kAlternation:
      for (const GlobSequence& alternative : node.alternatives) {
        if (reference(alternative, 0, text, pos, rest)) return true;
      }
      return false;
  }
  return false;
}

// Strips a leading "./" or "/" and walks the patterns from the last. The first one that matches
// decides: excluded unless it is negated. Directory-only lines are skipped for files, and a path
// no line matches is not excluded.
bool excluded_by_last_match(const ombrel::sync::ExclusionMatcher& matcher, std::string_view path,
                            bool is_dir) {
  if (path.starts_with("./")) path.remove_prefix(2);
  if (path.starts_with('/')) path.remove_prefix(1);
  const std::u32string text = ombrel::sync::decode_path_characters(path);
  const auto& patterns = matcher.patterns();
  for (std::size_t i = patterns.size(); i-- > 0;) {
    if (patterns[i].directory_only && !is_dir) continue;
    if (ombrel::sync::GlobProgram::compile(patterns[i].pattern)->matches(text)) {
      return !patterns[i].negated;
    }
  }
  return false;
}

// Keeps empty pieces because the loop runs while start <= size: "a\n" gives {"a", ""} and "" gives
// {""}.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  const std::string_view input = fuzz::as_text(data, size);
  // Without a NUL, npos keeps the whole input as lines and the path list stays empty.
  const std::size_t nul = input.find('\0');
  std::vector<std::string> lines = split(input.substr(0, nul), '\n');
  if (!sync::exclusion_lines_within_limits(lines)) return 0;
  std::vector<std::string> paths;
  if (nul != std::string_view::npos) paths = split(input.substr(nul + 1), '\n');

  auto matcher = sync::build_exclusion_matcher(lines);
  if (!matcher) {
    // A failed build must carry the exclusion error code and quote one of the lines verbatim as
    // its detail.
    FUZZ_CHECK(matcher.error().code == ErrorCode::kSftpSyncInvalidExclusion);
    bool named = false;
    for (const std::string& line : lines) named = named || matcher.error().detail == line;
    FUZZ_CHECK(named);
    return 0;
  }
  for (const sync::ExclusionPattern& pattern : matcher->patterns()) {
    auto parsed = sync::parse_glob(pattern.pattern);
    FUZZ_CHECK(parsed.has_value());
    const auto program = sync::GlobProgram::from_sequence(*parsed);
    // The backtracking reference is exponential, so it runs only for patterns up to 48 bytes and
    // paths up to 20 characters.
    if (pattern.pattern.size() > 48) continue;
    for (const std::string& path : paths) {
      const std::u32string text = sync::decode_path_characters(path);
      if (text.size() > 20) continue;
      const bool expected =
          reference(*parsed, 0, text, 0, [&](std::size_t at) { return at == text.size(); });
      FUZZ_CHECK(program.matches(text) == expected);
    }
  }
  for (const std::string& path : paths) {
    const bool as_file = matcher->is_excluded(path, false);
    const bool as_dir = matcher->is_excluded(path, true);
    // Names with ".ombrel-part" are left out of the comparison, since the matcher excludes them on
    // its own, as the check below requires.
    if (path.find(".ombrel-part") == std::string::npos) {
      FUZZ_CHECK(as_file == excluded_by_last_match(*matcher, path, false));
      FUZZ_CHECK(as_dir == excluded_by_last_match(*matcher, path, true));
    }
    // The kind-free test must agree with excluded as a file and as a folder together.
    FUZZ_CHECK(matcher->excluded_as_any_kind(path) == (as_file && as_dir));
    if (as_file && as_dir) FUZZ_CHECK(matcher->excluded_or_inside_excluded(path));
    if (path.find(".ombrel-part") != std::string::npos &&
        (path.ends_with(".ombrel-part") || path.find(".ombrel-part/") != std::string::npos)) {
      FUZZ_CHECK(as_file && as_dir);
    }
  }
  return 0;
}
