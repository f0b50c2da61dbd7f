/*
 * Builds the byte layout of each client request and decodes server replies, with no I/O of its
 * own. A request body is written with WireWriter from a path or handle plus its fields, and
 * frame_request later adds the length, type and id. Replies travel the other way: PacketFramer
 * cuts whole packets out of the stream, decode_server_packet turns each into a ServerPacket, and
 * route_server_packet picks the key its waiter is registered under. A decoding failure carries the
 * request id when that much could be read, so one bad reply can be told apart from a packet that
 * gives no place to send it.
 */
#include "sftp/sftp_packets.hpp"

#include <array>

namespace ombrel::sftp {
namespace {

// Handles travel as SFTP strings, just like paths, so CLOSE, FSTAT and READDIR reuse this builder
// too.
Request path_request(std::uint8_t type, std::string_view path) {
  WireWriter writer;
  writer.string(path);
  return {type, writer.take()};
}

Request path_attributes_request(std::uint8_t type, std::string_view path,
                                const Attributes& attributes) {
  WireWriter writer;
  writer.string(path);
  write_attributes(writer, attributes);
  return {type, writer.take()};
}

// Turns a failed read into a DecodeFailure tagged with the request id, or with none when the id
// itself was not reached.
template <class T>
Unexpected<DecodeFailure> violation(Result<T>&& failed, std::optional<std::uint32_t> id) {
  return unexpected(DecodeFailure{std::move(failed).error(), id});
}

Expected<ServerPacket, DecodeFailure> decode_version(WireReader& reader) {
  ServerPacket packet;
  packet.type = kFxpVersion;
  VersionReply version;
  auto number = reader.u32();
  if (!number) return violation(std::move(number), std::nullopt);
  version.version = *number;
  // Extensions are name and value string pairs up to the end of the packet, and a name without its
  // value is a violation with no id.
  while (reader.remaining() > 0) {
    auto name = reader.string();
    if (!name) return violation(std::move(name), std::nullopt);
    auto value = reader.string();
    if (!value) return violation(std::move(value), std::nullopt);
    version.extensions.emplace_back(std::string(*name), std::string(*value));
  }
  packet.body = std::move(version);
  return packet;
}

// The body of a reply whose type and id have been read.
Result<void> decode_body(std::uint8_t type, WireReader& reader, ServerPacket& packet) {
  switch (type) {
    case kFxpStatus: {
      StatusReply status;
      auto code = reader.u32();
      if (!code) return unexpected(std::move(code).error());
      status.code = *code;
      // Servers of older versions end the packet after the code.
      if (reader.remaining() > 0) {
        auto message = reader.string();
        if (!message) return unexpected(std::move(message).error());
        status.message = std::string(*message);
      }
      // The language tag is read the same way, and only when bytes remain after the message.
      if (reader.remaining() > 0) {
        auto language = reader.string();
        if (!language) return unexpected(std::move(language).error());
        status.language = std::string(*language);
      }
      packet.body = std::move(status);
      return {};
    }
    case kFxpHandle:
    case kFxpData: {
      auto bytes = reader.string();
      if (!bytes) return unexpected(std::move(bytes).error());
      if (type == kFxpHandle) {
        packet.body = HandleReply{std::string(*bytes)};
      } else {
        packet.body = DataReply{std::string(*bytes)};
      }
      return {};
    }
    case kFxpName: {
      auto count = reader.u32();
      if (!count) return unexpected(std::move(count).error());
      // Each entry takes at least 12 bytes (two empty strings and the flags).
      if (*count > reader.remaining() / 12) {
        return unexpected(std::string("malformed packet: name count past the end of the packet"));
      }
      NameReply names;
      names.entries.reserve(*count);
      for (std::uint32_t i = 0; i < *count; ++i) {
        NameEntry entry;
        auto filename = reader.string();
        if (!filename) return unexpected(std::move(filename).error());
        auto longname = reader.string();
        if (!longname) return unexpected(std::move(longname).error());
        auto attributes = read_attributes(reader);
        if (!attributes) return unexpected(std::move(attributes).error());
        entry.filename = std::string(*filename);
        entry.longname = std::string(*longname);
        entry.attributes = std::move(*attributes);
        names.entries.push_back(std::move(entry));
      }
      packet.body = std::move(names);
      return {};
    }
    case kFxpAttrs: {
      auto attributes = read_attributes(reader);
      if (!attributes) return unexpected(std::move(attributes).error());
      packet.body = AttrsReply{std::move(*attributes)};
      return {};
    }
    case kFxpExtendedReply:
      // The extended reply's data is kept whole, for the caller that knows its layout.
      packet.body = ExtendedReply{std::string(reader.rest())};
      return {};
    default:
      // A type not listed decodes as OtherReply with its bytes unread, leaving the caller to
      // reject it.
      packet.body = OtherReply{};
      return {};
  }
}

}  // namespace

std::string status_phrase(std::uint32_t code) {
  static constexpr std::array<std::string_view, 9> kPhrases = {
      "Ok",          "Eof",           "No such file",    "Permission denied",    "Failure",
      "Bad message", "No connection", "Connection lost", "Operation unsupported"};
  // Codes 0 to 8 index the table in StatusCode order, and any other code, such as 42, becomes
  // "Status 42".
  if (code < kPhrases.size()) return std::string(kPhrases[code]);
  return "Status " + std::to_string(code);
}

std::string status_text(const StatusReply& status) {
  return status_phrase(status.code) + ": " + status.message;
}

std::string failure_at(std::string_view path, std::string_view text) {
  // A status without a message ("Failure: ") says no more than its phrase either.
  const std::size_t colon = text.find(": ");
  // Only the first ": " is examined. "No such file: No such file" and "Failure: " keep just the
  // phrase, and "Timeout" has no separator and is kept whole; in every case ": " and the path
  // follow.
  if (colon != std::string_view::npos) {
    const std::string_view rest = text.substr(colon + 2);
    if (rest.empty() || rest == text.substr(0, colon)) text = text.substr(0, colon);
  }
  std::string named(text);
  named += ": ";
  named += path;
  return named;
}

Request open_request(std::string_view path, std::uint32_t flags, const Attributes& attributes) {
  WireWriter writer;
  writer.string(path);
  writer.u32(flags);
  write_attributes(writer, attributes);
  return {kFxpOpen, writer.take()};
}

Request close_request(std::string_view handle) { return path_request(kFxpClose, handle); }

Request read_request(std::string_view handle, std::uint64_t offset, std::uint32_t length) {
  WireWriter writer;
  writer.string(handle);
  writer.u64(offset);
  writer.u32(length);
  return {kFxpRead, writer.take()};
}

Request write_request(std::string_view handle, std::uint64_t offset, std::string_view data) {
  WireWriter writer;
  // The 16 extra bytes cover the handle's length field, the 8-byte offset and the data's length
  // field.
  writer.bytes().reserve(handle.size() + data.size() + 16);
  writer.string(handle);
  writer.u64(offset);
  writer.string(data);
  return {kFxpWrite, writer.take()};
}

Request lstat_request(std::string_view path) { return path_request(kFxpLstat, path); }
Request stat_request(std::string_view path) { return path_request(kFxpStat, path); }
Request fstat_request(std::string_view handle) { return path_request(kFxpFstat, handle); }
Request setstat_request(std::string_view path, const Attributes& attributes) {
  return path_attributes_request(kFxpSetstat, path, attributes);
}
Request opendir_request(std::string_view path) { return path_request(kFxpOpendir, path); }
Request readdir_request(std::string_view handle) { return path_request(kFxpReaddir, handle); }
Request remove_request(std::string_view path) { return path_request(kFxpRemove, path); }
Request mkdir_request(std::string_view path, const Attributes& attributes) {
  return path_attributes_request(kFxpMkdir, path, attributes);
}
Request rmdir_request(std::string_view path) { return path_request(kFxpRmdir, path); }
Request realpath_request(std::string_view path) { return path_request(kFxpRealpath, path); }

Request rename_request(std::string_view from, std::string_view to) {
  WireWriter writer;
  writer.string(from);
  writer.string(to);
  return {kFxpRename, writer.take()};
}

Request extended_request(std::string_view name, std::string_view data) {
  WireWriter writer;
  writer.string(name);
  // The data goes on raw after the name, with no length prefix of its own, because its layout
  // belongs to the extension.
  writer.raw(data);
  return {kFxpExtended, writer.take()};
}

std::string frame_request(std::uint32_t id, const Request& request) {
  WireWriter writer;
  // The 9 bytes are the length field, the type and the id. The length written counts the 5 bytes
  // of type and id plus the body, but not itself.
  writer.bytes().reserve(request.body.size() + 9);
  writer.u32(static_cast<std::uint32_t>(request.body.size() + 5));
  writer.u8(request.type);
  writer.u32(id);
  writer.raw(request.body);
  return writer.take();
}

std::string frame_init(std::uint32_t version) {
  WireWriter writer;
  // A length of 5 covers the type byte and the 4-byte version, with no extensions offered.
  writer.u32(5);
  writer.u8(kFxpInit);
  writer.u32(version);
  return writer.take();
}

Expected<ServerPacket, DecodeFailure> decode_server_packet(std::string_view bytes) {
  WireReader reader(bytes);
  auto type = reader.u8();
  if (!type) return violation(std::move(type), std::nullopt);
  // VERSION has no id, so its body starts straight after the type byte.
  if (*type == kFxpVersion) return decode_version(reader);
  auto id = reader.u32();
  if (!id) return violation(std::move(id), std::nullopt);
  ServerPacket packet;
  packet.type = *type;
  packet.id = *id;
  if (auto decoded = decode_body(*type, reader, packet); !decoded) {
    return violation(std::move(decoded), *id);
  }
  return packet;
}

RoutedReply route_server_packet(std::string_view packet) {
  auto decoded = decode_server_packet(packet);
  if (!decoded) {
    DecodeFailure& failed = decoded.error();
    return {failed.id, unexpected(std::move(failed.text))};
  }
  // kVersionKey lies above every 32-bit id, so the VERSION waiter cannot collide with a request's
  // waiter.
  const std::uint64_t key = decoded->type == kFxpVersion ? kVersionKey : decoded->id;
  return {key, std::move(*decoded)};
}

void PacketFramer::append(std::string_view bytes) {
  // The consumed prefix is erased only once it is at least half the buffer, so bytes are moved
  // rarely. Erasing invalidates views returned by next, so they must be used up before more bytes
  // are appended.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

Result<std::optional<std::string_view>> PacketFramer::next() {
  if (buffered() < 4) return std::optional<std::string_view>();
  WireReader header(std::string_view(buffer_).substr(start_, 4));
  // This read cannot fail, because at least 4 bytes are buffered.
  const std::uint32_t length = *header.u32();
  // A zero length cannot hold even the type byte. Either bad length fails the stream, because no
  // later packet boundary can be found after it.
  if (length == 0 || length > max_packet_) {
    return unexpected("malformed packet: length " + std::to_string(length) + " outside 1.." +
                      std::to_string(max_packet_));
  }
  // An incomplete packet consumes nothing: with a length of 10 and 6 bytes after the header,
  // start_ stays put until more bytes arrive.
  if (buffered() - 4 < length) return std::optional<std::string_view>();
  std::string_view packet = std::string_view(buffer_).substr(start_ + 4, length);
  start_ += 4 + length;
  return std::optional(packet);
}

Result<ServerLimits> read_limits_reply(std::string_view data) {
  WireReader reader(data);
  std::array<std::uint64_t, 4> numbers{};
  for (auto& number : numbers) {
    auto value = reader.u64();
    if (!value) return unexpected("limits reply: " + std::move(value).error());
    number = *value;
  }
  // For example, the numbers 0, 32768, 32768 and 0 give no packet cap, reads and writes of 32768,
  // and no handle cap.
  auto nonzero = [](std::uint64_t n) { return n == 0 ? std::nullopt : std::optional(n); };
  return ServerLimits{nonzero(numbers[0]), nonzero(numbers[1]), nonzero(numbers[2]),
                      nonzero(numbers[3])};
}

}  // namespace ombrel::sftp
