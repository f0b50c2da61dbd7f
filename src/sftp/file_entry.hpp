#pragma once

// FileEntry: the one listing row of every remote and local listing, and how remote
// attributes and directory listings become rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "sftp/sftp_attributes.hpp"

namespace ombrel::sftp {

struct FileEntry {
  std::string name;  // the bytes as listed; the JSON form shows them as text
  std::string path;
  std::string kind;  // "dir", "file" or "symlink"
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified;
  std::optional<std::string> permissions;
  std::optional<std::string> owner;
  std::optional<std::string> group;
};

// Keys in declaration order; unknown optional members are left out, never null. A name or
// path that is not UTF-8 shows with U+FFFD in place of each invalid sequence, and then
// "rawPath" follows with the path's bytes (an array of numbers), which the commands that
// take a remote path accept back, so that the entry stays reachable.
Json file_entry_json(const FileEntry& entry);
Json file_entries_json(const std::vector<FileEntry>& entries);

// "dir" for a directory, "symlink" for a link, "file" for everything else and for an entry
// without permissions.
std::string_view remote_kind_word(std::optional<std::uint32_t> permissions);
// Nine characters "rwxrwxrwx" with "-" for clear bits; set-id, sticky and type bits unseen.
std::string permission_string(std::uint32_t permissions);
FileEntry remote_entry_to_file_entry(std::string name, std::string path,
                                     const Attributes& attributes);

// The path of `name` listed in `directory`, taken exactly as given: "dir/name", "dir/name"
// when dir already ends with "/", the bare name for an empty directory path.
std::string join_listing_path(std::string_view directory, std::string_view name);

}  // namespace ombrel::sftp
