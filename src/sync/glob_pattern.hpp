#pragma once

// The wildcard patterns of exclusion lines, compiled to a small automaton instead of a
// regular expression or a backtracking matcher: a pattern like "*a*a*a*a*b" against a long
// name costs a backtracker exponential time, while the automaton walks the path once and
// keeps at most one mark per state, so a test costs (path length × pattern states).
//
// Syntax: "*" any run and "?" one character, "[...]" a class ("!" or "^" first negates,
// ranges "a-z"); none of the three matches "/". "**" as a whole path component matches any
// number of components, none included; elsewhere it is one "*". "{a,b}" alternatives may
// nest. A backslash takes the next character literally. A "[" without its "]" is an
// ordinary character. Matching is case-sensitive and works on whole characters of UTF-8;
// bytes that are not UTF-8 stand for themselves.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"

namespace ombrel::sync {

struct GlobNode;
using GlobSequence = std::vector<GlobNode>;

// The parsed form, which the automaton is built from (and a fuzz target checks it against).
struct GlobNode {
  enum class Kind {
    kLiteral,      // `literal`
    kAnyChar,      // "?": one character but "/"
    kClass,        // "[...]": one character but "/"
    kStar,         // "*": any run without "/"
    kAnyPath,      // "**" as the whole pattern or its last component: any run, "/" included
    kComponents,   // "**/" : nothing, or any run that ends with "/"
    kAlternation,  // "{...}": one of `alternatives`
  };
  struct Range {
    char32_t first = 0;
    char32_t last = 0;
  };

  Kind kind = Kind::kLiteral;
  char32_t literal = 0;
  std::vector<Range> ranges;
  bool negated = false;
  std::vector<GlobSequence> alternatives;

  static GlobNode of(Kind kind, char32_t literal = 0) {
    GlobNode node;
    node.kind = kind;
    node.literal = literal;
    return node;
  }

  // For kAnyChar and kClass.
  bool accepts(char32_t c) const;
};

// The reasons a pattern is refused.
inline constexpr std::string_view kGlobInvalidRange = "invalid range";
inline constexpr std::string_view kGlobUnclosedAlternatives = "unclosed alternatives";
inline constexpr std::string_view kGlobDanglingEscape = "dangling escape";

Result<GlobSequence> parse_glob(std::string_view pattern);

// UTF-8 into characters; a byte that starts no valid sequence becomes U+DC00 plus the byte,
// which no valid text decodes to.
std::u32string decode_path_characters(std::string_view text);
void append_path_characters(std::string_view text, std::u32string& out);

class GlobProgram {
 public:
  // The marks and the state lists of a test, kept by a caller that tests many paths so
  // that a test allocates nothing once they have grown.
  struct Scratch {
    std::vector<std::uint32_t> mark;
    std::vector<std::int32_t> pending;
    std::vector<std::int32_t> current;
    std::vector<std::int32_t> next;
    std::uint32_t generation = 0;
  };

  static Result<GlobProgram> compile(std::string_view pattern);
  static GlobProgram from_sequence(const GlobSequence& sequence);

  bool matches(std::u32string_view path, Scratch& scratch) const;
  bool matches(std::u32string_view path) const {
    Scratch scratch;
    return matches(path, scratch);
  }
  bool matches(std::string_view path) const { return matches(decode_path_characters(path)); }
  std::size_t state_count() const { return states_.size(); }

 private:
  struct State {
    enum class Op : std::uint8_t { kChar, kAnyButSlash, kAnyChar, kClass, kSplit, kMatch };
    Op op = Op::kMatch;
    char32_t literal = 0;
    std::int32_t node = -1;  // the class, in classes_
    std::int32_t out = -1;
    std::int32_t out2 = -1;  // kSplit only
  };
  static State step(State::Op op, std::int32_t out, char32_t literal = 0, std::int32_t node = -1) {
    return State{op, literal, node, out, -1};
  }
  static State split(std::int32_t out, std::int32_t out2) {
    return State{State::Op::kSplit, 0, -1, out, out2};
  }

  std::int32_t add(State state);
  std::int32_t build(const GlobSequence& sequence, std::int32_t next);
  std::int32_t build_node(const GlobNode& node, std::int32_t next);
  void add_closure(std::int32_t state, std::vector<std::int32_t>& set, Scratch& walk) const;

  std::vector<State> states_;
  std::vector<GlobNode> classes_;
  std::int32_t start_ = -1;
  // The literal characters the pattern ends with: a path that does not end with them
  // cannot match, which most paths of a scan show without running the automaton.
  std::u32string suffix_;
};

}  // namespace ombrel::sync
