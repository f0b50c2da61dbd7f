/*
 * Splits configuration text into keyword lines. read_ssh_config_lines cuts the text at newlines,
 * drops comments and blank lines, and joins backslash-continued lines. It hands each logical line
 * to split_keyword, which lower-cases the keyword and splits the rest into words with scan_words.
 * scan_words is the one tokenizer, used both for words and for finding where a comment starts.
 */
#include "connections/ssh_config_syntax.hpp"

#include <optional>

#include "base/ascii_case.hpp"

namespace ombrel::connections {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

bool is_word_gap(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool escapes(char next, char quote) {
  return next == '\'' || next == '"' || next == '\\' || (quote == 0 && next == ' ');
}

// Walks `text` word by word as ssh does; `on_word` gets each finished word. Returns where a
// comment starts, or the text's size.
template <class OnWord>
std::size_t scan_words(std::string_view text, OnWord on_word) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (is_word_gap(text[at])) {
      ++at;
      continue;
    }
    if (text[at] == '#') return at;
    std::string word;
    char quote = 0;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      // A backslash at the very end of the text has nothing to escape and is kept as a literal
      // character.
      if (c == '\\' && at + 1 < text.size() && escapes(text[at + 1], quote)) {
        word.push_back(text[++at]);
      } else if (quote == 0 && is_word_gap(c)) {
        break;
      } else if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (quote != 0 && c == quote) {
        quote = 0;
      } else {
        word.push_back(c);
      }
    }
    on_word(std::move(word));
  }
  return text.size();
}

std::string_view without_comment(std::string_view line) {
  return line.substr(0, scan_words(line, [](std::string&&) {}));
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  scan_words(text, [&](std::string&& word) { words.push_back(std::move(word)); });
  return words;
}

// "Keyword value", "Keyword=value", "Keyword = value": the keyword ends at a blank or at
// "="; one "=" may stand among the blanks that follow it.
SshConfigLine split_keyword(std::string_view line, std::uint32_t number) {
  SshConfigLine out;
  out.number = number;
  std::size_t at = 0;
  while (at < line.size() && !is_word_gap(line[at]) && line[at] != '=') ++at;
  for (const char c : line.substr(0, at)) out.keyword.push_back(ascii_lower(c));
  auto skip_blanks = [&] {
    while (at < line.size() && is_word_gap(line[at])) ++at;
  };
  skip_blanks();
  // Only one "=" is skipped: "Port = = 22" leaves rest "= 22" and the arguments "=" and "22".
  if (at < line.size() && line[at] == '=') {
    ++at;
    skip_blanks();
  }
  out.rest = std::string(line.substr(at));
  out.arguments = split_words(out.rest);
  return out;
}

}  // namespace

std::vector<SshConfigLine> read_ssh_config_lines(std::string_view text) {
  std::vector<SshConfigLine> lines;
  std::optional<std::string> pending;
  std::uint32_t number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    std::string_view line =
        text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
    // number counts physical lines, blank and comment lines included, so it matches the line in
    // the file.
    at = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    line = without_comment(line);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!pending) {
      if (trim(line).empty()) continue;
      if (line.ends_with('\\')) {
        pending = std::string(trim(line.substr(0, line.size() - 1)));
        continue;
      }
      lines.push_back(split_keyword(trim(line), number));
      continue;
    }
    // Text before the line's first backslash is appended; a line that holds one keeps the logical
    // line open for the next.
    const auto backslash = line.find('\\');
    *pending += ' ';
    *pending += trim(line.substr(0, backslash));
    if (backslash != std::string_view::npos) continue;
    const std::string logical(trim(*pending));
    pending.reset();
    if (!logical.empty()) lines.push_back(split_keyword(logical, number));
  }
  return lines;
}

}  // namespace ombrel::connections
