/*
 * Walks the text once, building the current word and pushing it when a blank or the end of the
 * text closes it. `in_word` is set by any non-blank character, quotes included, so an empty quoted
 * word such as '' or "" still comes out as an empty word.
 */
#include "terminal/shell_words.hpp"

namespace ombrel::terminal {

Result<std::vector<std::string>> split_shell_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      // A backslash as the very last character has nothing to keep, so the whole text is refused
      // rather than the backslash being dropped.
      if (++i == text.size()) return unexpected(std::string("trailing backslash"));
      // A backslash before a newline adds nothing, which joins the two lines into one word.
      if (text[i] != '\n') word += text[i];
      continue;
    }
    if (c == '\'') {
      // No escapes exist inside single quotes, so the first quote after the opening one always
      // closes it.
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return unexpected(std::string("missing closing quote"));
      word.append(text.substr(i + 1, close - i - 1));
      i = close;
      continue;
    }
    if (c == '"') {
      for (++i;; ++i) {
        if (i == text.size()) return unexpected(std::string("missing closing quote"));
        const char d = text[i];
        if (d == '"') break;
        // A backslash before any other character, or as the last character inside the quotes,
        // falls through to be kept literally, so "\a" gives the two characters \a.
        if (d == '\\' && i + 1 < text.size()) {
          const char next = text[i + 1];
          if (next == '$' || next == '`' || next == '"' || next == '\\' || next == '\n') {
            ++i;
            if (next != '\n') word += next;
            continue;
          }
        }
        word += d;
      }
      continue;
    }
    word += c;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace ombrel::terminal
