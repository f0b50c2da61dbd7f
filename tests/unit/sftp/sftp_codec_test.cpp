// The SFTP codec without I/O: requests on the wire, replies decoded, lengths that point
// past the packet refused, framing across arbitrary cuts, the limits reply.

#include <gtest/gtest.h>

#include "sftp/sftp_packets.hpp"

namespace ombrel::sftp {
namespace {

// Lowercase hex of each byte, high nibble first, so wire bytes compare as readable strings.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string body(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto part : parts) out.append(part);
  return out;
}

// A single 32-bit number and a length-prefixed string, each written by WireWriter, so hand-built
// packets use the codec's own layout.
std::string u32(std::uint32_t v) {
  WireWriter w;
  w.u32(v);
  return w.take();
}
std::string str(std::string_view s) {
  WireWriter w;
  w.string(s);
  return w.take();
}

// Each frame is a 4-byte length, one type byte, a 4-byte id, then the fields, with each string
// prefixed by its 4-byte length. For the OPEN frame the length 0x17 = 23 is 1 + 4 + 6 + 4 + 4 + 4.
TEST(SftpCodec, RequestsOnTheWire) {
  EXPECT_EQ(hex(frame_init()), "000000050100000003");
  // OPEN "/a" with create|exclusive and mode 0644: flags 0x28, attribute flags 4, 0x1a4.
  EXPECT_EQ(hex(frame_request(7, open_request("/a", kOpenCreate | kOpenExclusive,
                                              Attributes::only_permissions(0644)))),
            "00000017"
            "03"
            "00000007"
            "000000022f61"
            "00000028"
            "00000004"
            "000001a4");
  // The offset 0x100000000 needs the full eight-byte field, and 261120 is 0x3fc00; the length 0x16
  // = 22 is 1 + 4 + 5 + 8 + 4.
  EXPECT_EQ(hex(frame_request(1, read_request("h", 0x100000000, 261120))),
            "00000016"
            "05"
            "00000001"
            "0000000168"
            "0000000100000000"
            "0003fc00");
  // The data travels as a length-prefixed string, 2 then "xy", so the length 0x18 = 24 is 1 + 4 +
  // 5 + 8 + 6.
  EXPECT_EQ(hex(frame_request(2, write_request("h", 5, "xy"))),
            "00000018"
            "06"
            "00000002"
            "0000000168"
            "0000000000000005"
            "000000027879");
  // Rename carries just the two paths: 1 + 4 + 5 + 5 = 15.
  EXPECT_EQ(hex(frame_request(3, rename_request("a", "b"))),
            "0000000f"
            "12"
            "00000003"
            "0000000161"
            "0000000162");
  // The extension name is sent as a string of 0x12 = 18 bytes, so the frame length 0x1b = 27 is 1
  // + 4 + 4 + 18.
  EXPECT_EQ(hex(frame_request(4, extended_request(kLimitsExtension))),
            "0000001b"
            "c8"
            "00000004"
            "00000012" +
                hex(kLimitsExtension));
  // Empty attributes are a single flags word of zero, so the length is 1 + 4 + 5 + 4 = 14.
  EXPECT_EQ(hex(frame_request(5, mkdir_request("d", {}))),
            "0000000e"
            "0e"
            "00000005"
            "0000000164"
            "00000000");
  // The overheads the chunk sizes are cut from match the packets.
  EXPECT_EQ(frame_request(1, write_request("hh", 0, "")).size(), 4 + kWriteOverhead + 2);
}

// decode_server_packet takes a packet without its length prefix; status_text joins the phrase for
// code 2 with the server's message after ": ".
TEST(SftpCodec, RepliesDecode) {
  auto status = decode_server_packet(body({"\x65", u32(9), u32(2), str("No such file"), str("")}));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->id, 9u);
  EXPECT_EQ(status_text(std::get<StatusReply>(status->body)), "No such file: No such file");
  // An old server's status without message or language.
  auto bare = decode_server_packet(body({"\x65", u32(1), u32(4)}));
  // With neither string present, the message is empty and the text ends in ": ".
  ASSERT_TRUE(bare);
  EXPECT_EQ(status_text(std::get<StatusReply>(bare->body)), "Failure: ");
}

// Where the message is empty or repeats the phrase, failure_at puts the path in its place;
// otherwise it appends ": " and the path, as it also does after a bare phrase.
TEST(SftpCodec, FailureTextsNameTheirPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"No such file: No such file", "No such file: /srv/a b"},
      {"Failure: ", "Failure: /srv/a b"},
      {"Permission denied: quota of user 7", "Permission denied: quota of user 7: /srv/a b"},
      {"Timeout", "Timeout: /srv/a b"},
      {"I/O: channel closed", "I/O: channel closed: /srv/a b"},
  };
  for (const auto& [text, named] : cases) {
    EXPECT_EQ(failure_at("/srv/a b", text), named) << text;
  }

  // Every attribute field is set, including one extended pair, so decoding a name reply and
  // encoding its attributes again must give the same bytes; a size of 2^40 exercises the 64-bit
  // field.
  Attributes attributes;
  attributes.flags = kAttrSize | kAttrUidGid | kAttrPermissions | kAttrAcModTime | kAttrExtended;
  attributes.size = 1ull << 40;
  attributes.uid = 1000;
  attributes.gid = 100;
  attributes.permissions = 0100644;
  attributes.atime = 1;
  attributes.mtime = 1700000000;
  attributes.extended = {{"x@y", "z"}};
  WireWriter encoded;
  write_attributes(encoded, attributes);
  auto names = decode_server_packet(
      body({"\x68", u32(3), u32(1), str("f"), str("-rw-r--r-- f"), encoded.bytes()}));
  ASSERT_TRUE(names);
  const auto& entry = std::get<NameReply>(names->body).entries.at(0);
  EXPECT_EQ(entry.filename, "f");
  EXPECT_EQ(entry.attributes.size, 1ull << 40);
  EXPECT_EQ(entry.attributes.mtime, 1700000000u);
  WireWriter again;
  write_attributes(again, entry.attributes);
  EXPECT_EQ(again.bytes(), encoded.bytes());

  // In a version reply the number after the type is not taken as an id, which is why the malformed
  // version case below reports none.
  auto version = decode_server_packet(body({"\x02", u32(3), str("limits@openssh.com"), str("1")}));
  ASSERT_TRUE(version);
  EXPECT_EQ(std::get<VersionReply>(version->body).extensions.at(0).second, "1");

  // A type the decoder does not parse decodes to OtherReply rather than an error, whatever bytes
  // follow.
  auto other = decode_server_packet(body({"\x03", u32(5), "anything"}));
  ASSERT_TRUE(other);
  EXPECT_TRUE(std::holds_alternative<OtherReply>(other->body));
}

// Every case except the first two and the version reply has read its id 4 before reaching the bad
// length, so the error carries that id.
TEST(SftpCodec, LengthsPastThePacketAreErrorsThatKeepTheId) {
  struct Case {
    const char* what;
    std::string packet;
    bool id_known;
  };
  // Each case ends in a length or count that the bytes left cannot hold, such as 0x10000000 names
  // or a 0xffffffff handle length.
  const Case cases[] = {
      {"empty", "", false},
      {"id cut short", "\x65\x00\x00", false},
      {"status message past the end", body({"\x65", u32(4), u32(2), u32(100), "abc"}), true},
      {"handle past the end", body({"\x66", u32(4), u32(0xffffffff)}), true},
      {"data past the end", body({"\x67", u32(4), u32(5), "abcd"}), true},
      {"name count beyond the packet", body({"\x68", u32(4), u32(0x10000000)}), true},
      {"name attributes cut", body({"\x68", u32(4), u32(1), str("a"), str("b"), u32(kAttrSize)}),
       true},
      {"extension count beyond the packet",
       body({"\x69", u32(4), u32(kAttrExtended), u32(0xffffffff)}), true},
      {"version extension value missing", body({"\x02", u32(3), str("a")}), false},
  };
  for (const auto& c : cases) {
    auto decoded = decode_server_packet(c.packet);
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_TRUE(decoded.error().text.starts_with("malformed packet: ")) << c.what;
    EXPECT_EQ(decoded.error().id.has_value(), c.id_known) << c.what;
    if (c.id_known) {
      EXPECT_EQ(*decoded.error().id, 4u) << c.what;
    }
  }
}

TEST(SftpCodec, FramerFollowsAnyCutAndRefusesOversizedLengths) {
  // The frames have lengths 9 = 1 + 4 + 4 and 10 = 1 + 4 + 5, and the third holds exactly its 6
  // bytes; only its contents are too short for a status.
  const std::string stream = u32(9) + "\x65" + u32(1) + u32(1) +     // status
                             u32(10) + "\x66" + u32(2) + str("h") +  // handle
                             u32(6) + "\x65" + u32(3) + "x";         // cut short inside
  // The same three packets whatever the reads' sizes.
  for (std::size_t step = 1; step <= stream.size(); ++step) {
    // Every step, from one byte up to the whole stream at once, must give the same three packets
    // and leave nothing buffered; next yields an empty optional while a frame is incomplete.
    PacketFramer framer(1024);
    std::vector<std::string> packets;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      framer.append(std::string_view(stream).substr(at, step));
      for (;;) {
        auto next = framer.next();
        ASSERT_TRUE(next);
        if (!*next) break;
        packets.emplace_back(**next);
      }
    }
    ASSERT_EQ(packets.size(), 3u) << "step " << step;
    EXPECT_EQ(packets[2], "\x65" + u32(3) + "x");
    EXPECT_EQ(framer.buffered(), 0u);
  }
  // The bound is inclusive: a length of 1025 against a limit of 1024 is refused as soon as the
  // four length bytes arrive, with no body sent.
  PacketFramer framer(1024);
  framer.append(u32(1025));
  auto next = framer.next();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), "malformed packet: length 1025 outside 1..1024");
}

// The reply is four 64-bit numbers in order: packet, read, write and open handles. A write limit
// of 0 reads as none, and 31 bytes, one short of 32, are malformed.
TEST(SftpCodec, LimitsReply) {
  WireWriter w;
  for (std::uint64_t n : {262144ull, 261120ull, 0ull, 19995ull}) w.u64(n);
  auto limits = read_limits_reply(w.bytes());
  ASSERT_TRUE(limits);
  EXPECT_EQ(limits->max_packet, 262144u);
  EXPECT_EQ(limits->max_read, 261120u);
  EXPECT_FALSE(limits->max_write);  // 0: no limit
  EXPECT_EQ(limits->max_open_handles, 19995u);
  auto short_reply = read_limits_reply(w.bytes().substr(0, 31));
  ASSERT_FALSE(short_reply);
  EXPECT_TRUE(short_reply.error().starts_with("limits reply: malformed packet"));
}

// status_phrase names codes 0 to 8 and describes any other code by its number.
TEST(SftpCodec, StatusPhrases) {
  const char* phrases[] = {
      "Ok",          "Eof",           "No such file",    "Permission denied",    "Failure",
      "Bad message", "No connection", "Connection lost", "Operation unsupported"};
  for (std::uint32_t code = 0; code < 9; ++code) EXPECT_EQ(status_phrase(code), phrases[code]);
  EXPECT_EQ(status_phrase(31), "Status 31");
}

}  // namespace
}  // namespace ombrel::sftp
