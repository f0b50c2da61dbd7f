#pragma once

// SFTP version 3 packets as the client sends and receives them, without any I/O: the
// framing, every request the file manager uses (down to REALPATH and the
// "limits@openssh.com" extension), and the server's replies decoded into values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/app_error.hpp"
#include "sftp/sftp_attributes.hpp"

namespace ombrel::sftp {

inline constexpr std::uint32_t kProtocolVersion = 3;

enum PacketType : std::uint8_t {
  kFxpInit = 1,
  kFxpVersion = 2,
  kFxpOpen = 3,
  kFxpClose = 4,
  kFxpRead = 5,
  kFxpWrite = 6,
  kFxpLstat = 7,
  kFxpFstat = 8,
  kFxpSetstat = 9,
  kFxpFsetstat = 10,
  kFxpOpendir = 11,
  kFxpReaddir = 12,
  kFxpRemove = 13,
  kFxpMkdir = 14,
  kFxpRmdir = 15,
  kFxpRealpath = 16,
  kFxpStat = 17,
  kFxpRename = 18,
  kFxpStatus = 101,
  kFxpHandle = 102,
  kFxpData = 103,
  kFxpName = 104,
  kFxpAttrs = 105,
  kFxpExtended = 200,
  kFxpExtendedReply = 201,
};

inline constexpr std::uint32_t kOpenRead = 0x01;
inline constexpr std::uint32_t kOpenWrite = 0x02;
inline constexpr std::uint32_t kOpenAppend = 0x04;
inline constexpr std::uint32_t kOpenCreate = 0x08;
inline constexpr std::uint32_t kOpenTruncate = 0x10;
inline constexpr std::uint32_t kOpenExclusive = 0x20;

enum StatusCode : std::uint32_t {
  kStatusOk = 0,
  kStatusEof = 1,
  kStatusNoSuchFile = 2,
  kStatusPermissionDenied = 3,
  kStatusFailure = 4,
  kStatusBadMessage = 5,
  kStatusNoConnection = 6,
  kStatusConnectionLost = 7,
  kStatusOpUnsupported = 8,
};

// "Ok", "Eof", "No such file", … "Operation unsupported" for 0 to 8; "Status <n>" beyond.
std::string status_phrase(std::uint32_t code);

inline constexpr std::string_view kLimitsExtension = "limits@openssh.com";

// ---------------------------------------------------------------- requests

// A request without its id: the client numbers it when it goes out.
struct Request {
  std::uint8_t type = 0;
  std::string body;  // everything after the id
};

Request open_request(std::string_view path, std::uint32_t flags, const Attributes& attributes);
Request close_request(std::string_view handle);
Request read_request(std::string_view handle, std::uint64_t offset, std::uint32_t length);
Request write_request(std::string_view handle, std::uint64_t offset, std::string_view data);
Request lstat_request(std::string_view path);
Request stat_request(std::string_view path);
Request fstat_request(std::string_view handle);
Request setstat_request(std::string_view path, const Attributes& attributes);
Request opendir_request(std::string_view path);
Request readdir_request(std::string_view handle);
Request remove_request(std::string_view path);
Request mkdir_request(std::string_view path, const Attributes& attributes);
Request rmdir_request(std::string_view path);
Request realpath_request(std::string_view path);
Request rename_request(std::string_view from, std::string_view to);
Request extended_request(std::string_view name, std::string_view data = {});

// The bytes on the wire: length, type, id, body.
std::string frame_request(std::uint32_t id, const Request& request);
std::string frame_init(std::uint32_t version = kProtocolVersion);

// What a WRITE packet holds besides its data, after its length field: type, id, the
// handle's length, the offset and the data's length (the handle itself comes on top).
inline constexpr std::uint32_t kWriteOverhead = 21;
// What a DATA reply holds besides its data, after its length field: type, id, the data's
// length.
inline constexpr std::uint32_t kReadOverhead = 9;

// ---------------------------------------------------------------- replies

struct VersionReply {
  std::uint32_t version = 0;
  std::vector<std::pair<std::string, std::string>> extensions;
};
struct StatusReply {
  std::uint32_t code = 0;
  std::string message;
  std::string language;
};
struct HandleReply {
  std::string handle;
};
struct DataReply {
  std::string data;
};
struct NameEntry {
  std::string filename;
  std::string longname;
  Attributes attributes;
};
struct NameReply {
  std::vector<NameEntry> entries;
};
struct AttrsReply {
  Attributes attributes;
};
// The client's error text for a status: its phrase, ": " and the server's message.
std::string status_text(const StatusReply& status);

// A client error text that says which path it is about, for messages that name no path of
// their own: a server message that only repeats the phrase ("No such file: No such file")
// gives way to the path ("No such file: /srv/a"), and any other text is followed by ": " and
// the path ("Timeout: /srv/a").
std::string failure_at(std::string_view path, std::string_view text);

struct ExtendedReply {
  std::string data;
};
// A type the client does not expect from a server; its bytes are not looked at.
struct OtherReply {};

struct ServerPacket {
  std::uint8_t type = 0;
  std::uint32_t id = 0;  // VERSION has none
  std::variant<VersionReply, StatusReply, HandleReply, DataReply, NameReply, AttrsReply,
               ExtendedReply, OtherReply>
      body;
};

struct DecodeFailure {
  std::string text;                 // the protocol violation
  std::optional<std::uint32_t> id;  // the request it answers, when that much could be read
};

// One packet without its length prefix. Trailing bytes after a reply's fields are ignored,
// as servers may add fields that later versions define.
Expected<ServerPacket, DecodeFailure> decode_server_packet(std::string_view packet);

// Where a reply goes: the VERSION (which has no id) under kVersionKey, every other reply
// under its own id with its decoded body or its protocol violation. A packet too short to
// hold an id has no place: nothing on the session can be trusted after it.
inline constexpr std::uint64_t kVersionKey = std::uint64_t{1} << 32;
struct RoutedReply {
  std::optional<std::uint64_t> key;
  Result<ServerPacket> result;
};
RoutedReply route_server_packet(std::string_view packet);

// Cuts a byte stream into packets. A length over `max_packet` (or zero) is a protocol
// violation: the stream cannot be followed past it.
class PacketFramer {
 public:
  explicit PacketFramer(std::uint32_t max_packet) : max_packet_(max_packet) {}
  void append(std::string_view bytes);
  // The next whole packet without its length, valid until the next call; nothing while
  // incomplete.
  Result<std::optional<std::string_view>> next();
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::uint32_t max_packet_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// ---------------------------------------------------------------- limits@openssh.com

struct ServerLimits {
  std::optional<std::uint64_t> max_packet;
  std::optional<std::uint64_t> max_read;
  std::optional<std::uint64_t> max_write;
  std::optional<std::uint64_t> max_open_handles;
};

// Four u64 numbers in that order; 0 means no limit.
Result<ServerLimits> read_limits_reply(std::string_view data);

}  // namespace ombrel::sftp
