/*
 * Decodes and encodes the version 3 attribute block and names file types for messages. Fields are
 * read and written in one fixed order: size, uid and gid, permissions, atime and mtime, then
 * extension pairs. Each is present only when its flag bit is set. So read_attributes and
 * write_attributes mirror each other, and the flags kept as read decide the same fields on the way
 * back out.
 */
#include "sftp/sftp_attributes.hpp"

namespace ombrel::sftp {

std::string_view file_type_name(const Attributes& attributes) {
  if (!attributes.has(kAttrPermissions)) return "unknown type";
  // The masked field is compared whole: 0140755 masks to 0140000, a socket, and not a folder even
  // though bit 0040000 is set.
  switch (attributes.permissions & kFileTypeMask) {
    case kTypeFifo:
      return "FIFO";
    case kTypeCharDevice:
      return "character device";
    case kTypeDirectory:
      return "folder";
    case kTypeBlockDevice:
      return "block device";
    case kTypeRegular:
      return "regular file";
    case kTypeSymlink:
      return "symbolic link";
    case kTypeSocket:
      return "socket";
    default:
      return "unknown type";
  }
}

Result<Attributes> read_attributes(WireReader& reader) {
  Attributes attributes;
  auto flags = reader.u32();
  if (!flags) return unexpected(std::move(flags).error());
  attributes.flags = *flags;
  // Each step reads one field into its member; the first short read is the answer.
  auto read_u32 = [&reader](std::uint32_t& into) -> Result<void> {
    auto value = reader.u32();
    if (!value) return unexpected(std::move(value).error());
    into = *value;
    return {};
  };
  // A field whose flag is clear is absent from the wire, and its member stays zero.
  if (attributes.has(kAttrSize)) {
    auto size = reader.u64();
    if (!size) return unexpected(std::move(size).error());
    attributes.size = *size;
  }
  if (attributes.has(kAttrUidGid)) {
    if (auto r = read_u32(attributes.uid); !r) return unexpected(std::move(r).error());
    if (auto r = read_u32(attributes.gid); !r) return unexpected(std::move(r).error());
  }
  if (attributes.has(kAttrPermissions)) {
    if (auto r = read_u32(attributes.permissions); !r) return unexpected(std::move(r).error());
  }
  if (attributes.has(kAttrAcModTime)) {
    if (auto r = read_u32(attributes.atime); !r) return unexpected(std::move(r).error());
    if (auto r = read_u32(attributes.mtime); !r) return unexpected(std::move(r).error());
  }
  if (attributes.has(kAttrExtended)) {
    auto count = reader.u32();
    if (!count) return unexpected(std::move(count).error());
    // Every pair takes at least 8 bytes: a count the packet cannot hold is refused before
    // anything is reserved for it.
    if (*count > reader.remaining() / 8) {
      return unexpected(
          std::string("malformed packet: extension count past the end of the packet"));
    }
    // A short read of any name or value fails the whole set, and the pairs already read are
    // dropped with it.
    for (std::uint32_t i = 0; i < *count; ++i) {
      auto name = reader.string();
      if (!name) return unexpected(std::move(name).error());
      auto value = reader.string();
      if (!value) return unexpected(std::move(value).error());
      attributes.extended.emplace_back(std::string(*name), std::string(*value));
    }
  }
  return attributes;
}

void write_attributes(WireWriter& writer, const Attributes& attributes) {
  // The flags go out unchanged, so exactly the fields whose bits are set follow, in the order
  // read_attributes expects.
  writer.u32(attributes.flags);
  if (attributes.has(kAttrSize)) writer.u64(attributes.size);
  if (attributes.has(kAttrUidGid)) {
    writer.u32(attributes.uid);
    writer.u32(attributes.gid);
  }
  if (attributes.has(kAttrPermissions)) writer.u32(attributes.permissions);
  if (attributes.has(kAttrAcModTime)) {
    writer.u32(attributes.atime);
    writer.u32(attributes.mtime);
  }
  if (attributes.has(kAttrExtended)) {
    // Pairs in the vector are written only when the kAttrExtended bit is set, and the count is the
    // vector's size.
    writer.u32(static_cast<std::uint32_t>(attributes.extended.size()));
    for (const auto& [name, value] : attributes.extended) {
      writer.string(name);
      writer.string(value);
    }
  }
}

}  // namespace ombrel::sftp
