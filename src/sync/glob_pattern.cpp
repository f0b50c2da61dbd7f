/*
 * Turns a wildcard pattern into a small state machine and runs it over paths. The pattern is
 * decoded from UTF-8 into characters, and GlobParser reads it into a tree of GlobNodes.
 * from_sequence lowers that tree back to front into states_, where each consuming state names its
 * successor and kSplit states fork without consuming. matches advances the whole set of live
 * states one path character at a time, with add_closure resolving forks and a Scratch holding the
 * marks and state lists. Paths go through the same decoder, so an undecodable byte in a pattern
 * matches only the same byte in a path.
 */
#include "sync/glob_pattern.hpp"

#include <utility>

namespace ombrel::sync {
namespace {

constexpr char32_t kSlash = U'/';

// Reads one pattern level: the whole pattern, or one alternative inside braces (then it
// stops at "," or "}" and leaves them to the caller).
class GlobParser {
 public:
  explicit GlobParser(std::u32string text) : text_(std::move(text)) {}

  Result<GlobSequence> parse_all() { return parse_sequence(0); }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : 0;
  }

  // "**" counts as components only at the top level, between "/" or the ends.
  bool at_whole_component_stars(std::size_t depth) const {
    if (depth != 0 || peek() != U'*' || peek(1) != U'*') return false;
    const bool starts = pos_ == 0 || text_[pos_ - 1] == kSlash;
    const bool ends = pos_ + 2 == text_.size() || text_[pos_ + 2] == kSlash;
    return starts && ends;
  }

  Result<GlobSequence> parse_sequence(std::size_t depth) {
    GlobSequence sequence;
    while (!at_end()) {
      const char32_t c = peek();
      // Inside braces, "," and "}" end the alternative and are left for parse_alternation. At the
      // top level they are literals.
      if (depth > 0 && (c == U',' || c == U'}')) break;
      if (at_whole_component_stars(depth)) {
        // A final "**" matches any run, slashes included. Otherwise the pair is consumed together
        // with the "/" after it, and the "/" before it has already been read as a literal.
        if (pos_ + 2 == text_.size()) {
          sequence.push_back(GlobNode::of(GlobNode::Kind::kAnyPath));
          pos_ += 2;
        } else {
          sequence.push_back(GlobNode::of(GlobNode::Kind::kComponents));
          pos_ += 3;
        }
        continue;
      }
      switch (c) {
        case U'*':
          while (peek() == U'*') ++pos_;
          sequence.push_back(GlobNode::of(GlobNode::Kind::kStar));
          break;
        case U'?':
          ++pos_;
          sequence.push_back(GlobNode::of(GlobNode::Kind::kAnyChar));
          break;
        case U'[': {
          auto node = parse_class();
          if (!node) return unexpected(std::move(node).error());
          sequence.push_back(std::move(*node));
          break;
        }
        case U'{': {
          auto node = parse_alternation(depth);
          if (!node) return unexpected(std::move(node).error());
          sequence.push_back(std::move(*node));
          break;
        }
        case U'\\': {
          // A backslash as the last character refuses the pattern rather than being read
          // literally.
          if (pos_ + 1 >= text_.size()) return unexpected(std::string(kGlobDanglingEscape));
          sequence.push_back(literal(text_[pos_ + 1]));
          pos_ += 2;
          break;
        }
        default:
          sequence.push_back(literal(c));
          ++pos_;
      }
    }
    return sequence;
  }

  static GlobNode literal(char32_t c) { return GlobNode::of(GlobNode::Kind::kLiteral, c); }

  // At "[". Without a closing "]" the "[" is literal and reading goes on after it.
  Result<GlobNode> parse_class() {
    const std::size_t open = pos_;
    std::size_t at = pos_ + 1;
    GlobNode node = GlobNode::of(GlobNode::Kind::kClass);
    if (at < text_.size() && (text_[at] == U'!' || text_[at] == U'^')) {
      node.negated = true;
      ++at;
    }
    bool first = true;
    while (at < text_.size()) {
      // A "]" right after "[" or "[!" is a member, not the end, so "[]a]" holds "]" and "a".
      if (text_[at] == U']' && !first) {
        pos_ = at + 1;
        return node;
      }
      first = false;
      char32_t low = 0;
      if (!read_class_char(at, low)) break;
      // A "-" just before "]" is a member: "[a-]" holds "a" and "-".
      if (at + 1 < text_.size() && text_[at] == U'-' && text_[at + 1] != U']') {
        ++at;
        char32_t high = 0;
        if (!read_class_char(at, high)) break;
        if (high < low) return unexpected(std::string(kGlobInvalidRange));
        node.ranges.push_back({low, high});
      } else {
        node.ranges.push_back({low, low});
      }
    }
    // With no "]" before the end, only the "[" becomes a literal and parsing resumes at the next
    // character, so "[ab" reads as three literals.
    pos_ = open + 1;
    return literal(U'[');
  }

  // One member character, escaped or not; false when the text ends first.
  bool read_class_char(std::size_t& at, char32_t& out) const {
    if (text_[at] == U'\\') {
      if (at + 1 >= text_.size()) return false;
      out = text_[at + 1];
      at += 2;
      return true;
    }
    out = text_[at++];
    return true;
  }

  Result<GlobNode> parse_alternation(std::size_t depth) {
    ++pos_;  // "{"
    GlobNode node = GlobNode::of(GlobNode::Kind::kAlternation);
    while (true) {
      auto alternative = parse_sequence(depth + 1);
      if (!alternative) return unexpected(std::move(alternative).error());
      node.alternatives.push_back(std::move(*alternative));
      // Text that ends inside braces refuses the pattern. Empty alternatives, as in "{a,}", are
      // allowed and build to no states of their own.
      if (at_end()) return unexpected(std::string(kGlobUnclosedAlternatives));
      const char32_t stop = text_[pos_++];
      if (stop == U'}') return node;
    }
  }

  std::u32string text_;
  std::size_t pos_ = 0;
};

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8_sequence(std::string_view text, std::size_t at, char32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and surrogates are refused. C0 80 decodes to 0, below the
  // minimum 0x80, so it yields 0 and both bytes are then escaped one by one.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

}  // namespace

bool GlobNode::accepts(char32_t c) const {
  // No class ever matches "/", negated ones included. Only the steps built for "**" and literal
  // "/" steps cross a component boundary.
  if (c == kSlash) return false;
  if (kind == Kind::kAnyChar) return true;
  bool inside = false;
  for (const Range& range : ranges) {
    if (c >= range.first && c <= range.last) {
      inside = true;
      break;
    }
  }
  // A negated class flips membership: "[!a-c]" rejects "b" and accepts "d".
  return inside != negated;
}

std::u32string decode_path_characters(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  append_path_characters(text, out);
  return out;
}

void append_path_characters(std::string_view text, std::u32string& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c = 0;
    const std::size_t length = utf8_sequence(text, at, c);
    if (length == 0) {
      // ASCII bytes always decode, so only bytes from 0x80 up reach this branch. Each one is
      // escaped on its own and decoding resumes at the next byte.
      out.push_back(0xDC00 + static_cast<unsigned char>(text[at]));
      ++at;
    } else {
      out.push_back(c);
      at += length;
    }
  }
}

Result<GlobSequence> parse_glob(std::string_view pattern) {
  return GlobParser(decode_path_characters(pattern)).parse_all();
}

Result<GlobProgram> GlobProgram::compile(std::string_view pattern) {
  auto sequence = parse_glob(pattern);
  if (!sequence) return unexpected(std::move(sequence).error());
  return from_sequence(*sequence);
}

GlobProgram GlobProgram::from_sequence(const GlobSequence& sequence) {
  GlobProgram program;
  // The match state is added first, and every chain built afterwards ends in it.
  const std::int32_t match = program.add(State{});
  program.start_ = program.build(sequence, match);
  for (auto node = sequence.rbegin();
       node != sequence.rend() && node->kind == GlobNode::Kind::kLiteral; ++node) {
    program.suffix_.insert(program.suffix_.begin(), node->literal);
  }
  return program;
}

std::int32_t GlobProgram::add(State state) {
  states_.push_back(state);
  return static_cast<std::int32_t>(states_.size() - 1);
}

// Built back to front: every node is given the state that follows it.
std::int32_t GlobProgram::build(const GlobSequence& sequence, std::int32_t next) {
  for (auto node = sequence.rbegin(); node != sequence.rend(); ++node) {
    next = build_node(*node, next);
  }
  return next;
}

std::int32_t GlobProgram::build_node(const GlobNode& node, std::int32_t next) {
  using Op = State::Op;
  switch (node.kind) {
    case GlobNode::Kind::kLiteral:
      return add(step(Op::kChar, next, node.literal));
    case GlobNode::Kind::kAnyChar:
    case GlobNode::Kind::kClass: {
      classes_.push_back(node);
      const auto index = static_cast<std::int32_t>(classes_.size() - 1);
      return add(step(Op::kClass, next, 0, index));
    }
    case GlobNode::Kind::kStar:
    case GlobNode::Kind::kAnyPath: {
      const Op each = node.kind == GlobNode::Kind::kStar ? Op::kAnyButSlash : Op::kAnyChar;
      // The fork gets a placeholder out, which is patched once the consuming step that loops back
      // to it exists. From the fork a path either takes one more character or leaves to next.
      const std::int32_t loop = add(split(-1, next));
      states_[loop].out = add(step(each, loop));
      return loop;
    }
    case GlobNode::Kind::kComponents: {
      // Nothing, or any run and then "/".
      const std::int32_t slash = add(step(Op::kChar, next, kSlash));
      const std::int32_t loop = add(split(-1, slash));
      states_[loop].out = add(step(Op::kAnyChar, loop));
      return add(split(next, loop));
    }
    case GlobNode::Kind::kAlternation: {
      std::int32_t entry = -1;
      for (const GlobSequence& alternative : node.alternatives) {
        const std::int32_t start = build(alternative, next);
        // Every alternative is built toward the same next, and their entries are chained by forks.
        // An empty alternative's entry is next itself.
        entry = entry < 0 ? start : add(split(start, entry));
      }
      return entry < 0 ? next : entry;
    }
  }
  return next;
}

void GlobProgram::add_closure(std::int32_t state, std::vector<std::int32_t>& set,
                              Scratch& walk) const {
  std::vector<std::int32_t>& pending = walk.pending;
  pending.push_back(state);
  while (!pending.empty()) {
    const std::int32_t at = pending.back();
    pending.pop_back();
    // A mark equal to the current generation keeps a state from being entered twice in one step,
    // which bounds the work per character.
    if (walk.mark[at] == walk.generation) continue;
    walk.mark[at] = walk.generation;
    const State& s = states_[at];
    // Forks are followed but never stored in the set; only consuming states and the match state
    // are kept.
    if (s.op == State::Op::kSplit) {
      pending.push_back(s.out2);
      pending.push_back(s.out);
      continue;
    }
    set.push_back(at);
  }
}

bool GlobProgram::matches(std::u32string_view path, Scratch& walk) const {
  if (!path.ends_with(suffix_)) return false;
  // assign both resizes and zeroes the marks, so one Scratch can serve programs of different
  // sizes, as the single one verdict uses for all lines does.
  walk.mark.assign(states_.size(), 0);
  // Generation 1 covers the closure of the start state. Each character then takes a new
  // generation, so old marks need no clearing.
  walk.generation = 1;
  std::vector<std::int32_t>& current = walk.current;
  std::vector<std::int32_t>& next = walk.next;
  current.clear();
  add_closure(start_, current, walk);
  for (const char32_t c : path) {
    ++walk.generation;
    next.clear();
    for (const std::int32_t at : current) {
      const State& s = states_[at];
      bool step = false;
      switch (s.op) {
        case State::Op::kChar:
          step = s.literal == c;
          break;
        case State::Op::kAnyButSlash:
          step = c != kSlash;
          break;
        case State::Op::kAnyChar:
          step = true;
          break;
        case State::Op::kClass:
          step = classes_[s.node].accepts(c);
          break;
        case State::Op::kSplit:
        case State::Op::kMatch:
          break;
      }
      if (step) add_closure(s.out, next, walk);
    }
    current.swap(next);
    // With no live state left, no continuation of this prefix can match, so the test stops early.
    if (current.empty()) return false;
  }
  for (const std::int32_t at : current) {
    // The path matches only if the match state is live after its last character.
    if (states_[at].op == State::Op::kMatch) return true;
  }
  return false;
}

}  // namespace ombrel::sync
