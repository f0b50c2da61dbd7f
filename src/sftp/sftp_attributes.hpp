#pragma once

// The version 3 attribute set: size, owner and group ids, permissions, access and
// modification times, and extension pairs, each present when its flag says so.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "sftp/sftp_wire.hpp"

namespace ombrel::sftp {

inline constexpr std::uint32_t kAttrSize = 0x00000001;
inline constexpr std::uint32_t kAttrUidGid = 0x00000002;
inline constexpr std::uint32_t kAttrPermissions = 0x00000004;
inline constexpr std::uint32_t kAttrAcModTime = 0x00000008;
inline constexpr std::uint32_t kAttrExtended = 0x80000000;

// The file type is the whole masked field, never single bits of it: a socket (0140000) and a
// block device (0060000) carry the folder's bit, a socket the regular file's too.
inline constexpr std::uint32_t kFileTypeMask = 0170000;
inline constexpr std::uint32_t kTypeFifo = 0010000;
inline constexpr std::uint32_t kTypeCharDevice = 0020000;
inline constexpr std::uint32_t kTypeDirectory = 0040000;
inline constexpr std::uint32_t kTypeBlockDevice = 0060000;
inline constexpr std::uint32_t kTypeRegular = 0100000;
inline constexpr std::uint32_t kTypeSymlink = 0120000;
inline constexpr std::uint32_t kTypeSocket = 0140000;

struct Attributes {
  // As read: flag bits that version 3 does not define carry no data and are kept, so that a
  // decoded set encodes back to the same bytes.
  std::uint32_t flags = 0;
  std::uint64_t size = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint32_t permissions = 0;
  std::uint32_t atime = 0;
  std::uint32_t mtime = 0;
  std::vector<std::pair<std::string, std::string>> extended;

  bool has(std::uint32_t flag) const { return (flags & flag) != 0; }
  std::optional<std::uint32_t> permissions_if_known() const {
    return has(kAttrPermissions) ? std::optional(permissions) : std::nullopt;
  }
  // Whether the permissions were sent and name this file type (kTypeDirectory …): the type
  // is the whole masked field, so a socket or a device is never taken for a folder.
  bool is_type(std::uint32_t type) const {
    return has(kAttrPermissions) && (permissions & kFileTypeMask) == type;
  }
  // Whether the permissions were sent and name neither a regular file, a folder nor a link:
  // a FIFO, a socket, a device. Such an entry is never opened to be copied: opening a FIFO
  // blocks the server.
  bool is_special() const {
    return has(kAttrPermissions) && !is_type(kTypeRegular) && !is_type(kTypeDirectory) &&
           !is_type(kTypeSymlink);
  }

  static Attributes only_permissions(std::uint32_t mode) {
    Attributes attributes;
    attributes.flags = kAttrPermissions;
    attributes.permissions = mode;
    return attributes;
  }
};

// "FIFO", "socket", "character device", "block device", "regular file", "folder",
// "symbolic link", "unknown type" (also without permissions): for messages.
std::string_view file_type_name(const Attributes& attributes);

Result<Attributes> read_attributes(WireReader& reader);
void write_attributes(WireWriter& writer, const Attributes& attributes);

}  // namespace ombrel::sftp
