#pragma once

// The words of an OpenSSH client configuration text, read as ssh reads them: a keyword
// separated from its value by blanks or one "=" ("Port 22", "Port=22", "Port = 22"), values
// split into words where double or single quotes group blanks and a backslash escapes a
// quote, a backslash or a blank, and "#" starting a comment only where a word would start
// ("HostName a#b" names a#b). One extension of our own: a line ending with a backslash
// continues on the next one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::connections {

struct SshConfigLine {
  std::uint32_t number = 0;  // 1-based; a continued line has the number of its last line
  std::string keyword;       // lower-cased
  std::string rest;          // the text after the keyword and its separator, without comment
  // `rest` as words (quotes removed, escapes applied); an unclosed quote runs to the end
  std::vector<std::string> arguments;
};

// The keyword lines of a text, in order; comments and blank lines are left out.
std::vector<SshConfigLine> read_ssh_config_lines(std::string_view text);

}  // namespace ombrel::connections
