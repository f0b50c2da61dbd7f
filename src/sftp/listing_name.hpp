#pragma once

// Whether a name that a directory listing handed back names an entry of the listed folder.
// The server's word is not enough: joined to the folder, "." and ".." name the folder and its
// parent, and a name holding "/" names something further off. A NUL byte is worse, because
// a server that reads C strings and every local system call cut the path there: "..\0" then
// reaches the parent folder and "notes.txt\0x" the neighbour notes.txt. Replacing invalid
// UTF-8 with U+FFFD, as replies do, can neither make nor remove any of these.
//
// Every consumer of a remote listing (listings, searches, removals, file operations, folder
// downloads, folder comparisons) asks here before it joins a name to its folder.

#include <string_view>

namespace ombrel::sftp {

enum class ListedName {
  kChild,         // joined to the folder, names one of its entries
  kSelfOrParent,  // "." or "..": every listing has them; left out without a word
  kUnsafe,        // would name something other than an entry of the folder
};

ListedName judge_listed_name(std::string_view name);

// Why an unsafe name was not used, for consumers that report each path they leave out:
// "remote name is empty", "remote name holds a NUL byte" or "remote name holds \"/\"".
std::string_view unsafe_name_reason(std::string_view name);

}  // namespace ombrel::sftp
