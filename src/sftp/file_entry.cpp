/*
 * Turns SFTP name entries into FileEntry rows and rows into JSON. remote_entry_to_file_entry fills
 * a row only from the attribute fields whose flags are set. Absent optionals stay empty, so
 * file_entry_json leaves those keys out. The kind comes from the masked type field, permissions
 * become a nine-letter string, and owner and group are the numeric ids as decimal text.
 */
#include "sftp/file_entry.hpp"

#include <cstdint>

#include "base/lossy_utf8.hpp"
#include "base/utf8.hpp"

namespace ombrel::sftp {

Json file_entry_json(const FileEntry& entry) {
  Json json = Json::object();
  json["name"] = decode_utf8_lossy(entry.name);
  json["path"] = decode_utf8_lossy(entry.path);
  json["kind"] = entry.kind;
  json["size"] = entry.size;
  if (entry.modified) json["modified"] = *entry.modified;
  if (entry.permissions) json["permissions"] = *entry.permissions;
  if (entry.owner) json["owner"] = *entry.owner;
  if (entry.group) json["group"] = *entry.group;
  if (!is_valid_utf8(entry.path)) {
    // Each byte becomes a number from 0 to 255, so the array carries the exact path bytes that
    // decode_utf8_lossy replaced in "path".
    json["rawPath"] = std::vector<std::uint8_t>(entry.path.begin(), entry.path.end());
  }
  return json;
}

Json file_entries_json(const std::vector<FileEntry>& entries) {
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(file_entry_json(entry));
  return list;
}

std::string_view remote_kind_word(std::optional<std::uint32_t> permissions) {
  if (!permissions) return "file";
  switch (*permissions & kFileTypeMask) {
    case kTypeDirectory:
      return "dir";
    case kTypeSymlink:
      return "symlink";
    default:
      return "file";
  }
}

std::string permission_string(std::uint32_t permissions) {
  std::string text(9, '-');
  static constexpr char kLetters[] = {'r', 'w', 'x'};
  for (int i = 0; i < 9; ++i) {
    // Bit 0400 (owner read) maps to index 0, and each step shifts one bit lower; i % 3 picks r, w
    // or x. Example: 0754 gives "rwxr-xr--".
    if ((permissions & (0400u >> i)) != 0) text[static_cast<std::size_t>(i)] = kLetters[i % 3];
  }
  return text;
}

FileEntry remote_entry_to_file_entry(std::string name, std::string path,
                                     const Attributes& attributes) {
  FileEntry entry;
  entry.name = std::move(name);
  entry.path = std::move(path);
  entry.kind = std::string(remote_kind_word(attributes.permissions_if_known()));
  if (attributes.has(kAttrSize)) entry.size = attributes.size;
  if (attributes.has(kAttrAcModTime)) entry.modified = attributes.mtime;
  if (attributes.has(kAttrPermissions))
    entry.permissions = permission_string(attributes.permissions);
  if (attributes.has(kAttrUidGid)) {
    entry.owner = std::to_string(attributes.uid);
    entry.group = std::to_string(attributes.gid);
  }
  return entry;
}

std::string join_listing_path(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path(directory);
  // A trailing slash is not doubled: ("/home/", "a") gives "/home/a", and ("/", "a") gives "/a".
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace ombrel::sftp
