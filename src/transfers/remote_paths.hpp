#pragma once

// Remote paths of the file operations and the search: slash-separated texts, joined and
// compared as text, never normalised.

#include <string>
#include <string_view>

namespace ombrel::transfers {

// The path without the slashes it ends with ("" for "/").
std::string_view without_trailing_slashes(std::string_view path);
// The folder without its trailing "/", then "/" and the name: ("/", "a") gives "/a".
std::string join_remote_path(std::string_view folder, std::string_view name);
// Before the last "/"; "/" when that is empty or there is no "/".
std::string remote_parent(std::string_view path);
// A child name by sftp::judge_listed_name (not empty, not "." or "..", without "/" or NUL)
// that also holds no "\", which other systems read as a separator.
bool is_plain_file_name(std::string_view name);
// `candidate` is `root` or lies below it, textually ("/srv/ab" is not inside "/srv/a").
bool is_same_or_inside(std::string_view candidate, std::string_view root);

}  // namespace ombrel::transfers
