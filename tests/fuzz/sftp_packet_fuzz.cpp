// Server packets as the SFTP client reads them: the stream cut into reads of the size the
// first byte gives, framed, decoded and routed. Properties besides "no read past the
// input" (the sanitizers): a reply is routed only under the id its own header carries, and
// a decoded attribute set encodes back to the bytes it came from.

#include <string>

#include "sftp/sftp_packets.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using namespace ombrel::sftp;

std::uint32_t header_id(std::string_view packet) {
  WireReader reader(packet.substr(1));
  return *reader.u32();
}

void check_packet(std::string_view packet) {
  RoutedReply routed = route_server_packet(packet);
  if (routed.key) {
    FUZZ_CHECK(packet.size() >= 5 || packet[0] == kFxpVersion);
    if (*routed.key == kVersionKey) {
      FUZZ_CHECK(static_cast<std::uint8_t>(packet[0]) == kFxpVersion);
    } else {
      FUZZ_CHECK(*routed.key == header_id(packet));
      if (routed.result) FUZZ_CHECK(routed.result->id == header_id(packet));
    }
  } else {
    FUZZ_CHECK(!routed.result);
  }
  if (routed.result) {
    if (auto* attrs = std::get_if<AttrsReply>(&routed.result->body)) {
      WireWriter writer;
      write_attributes(writer, attrs->attributes);
      FUZZ_CHECK(packet.substr(5).starts_with(writer.bytes()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t read_size = 1 + data[0] % 64;
  const std::string_view stream = ombrel::fuzz::as_text(data + 1, size - 1);

  // The bytes alone as an attribute set.
  WireReader reader(stream);
  if (auto attributes = read_attributes(reader)) {
    WireWriter writer;
    write_attributes(writer, *attributes);
    FUZZ_CHECK(stream.starts_with(writer.bytes()));
    FUZZ_CHECK(writer.bytes().size() == stream.size() - reader.remaining());
  }

  PacketFramer framer(1u << 20);
  for (std::size_t at = 0; at < stream.size(); at += read_size) {
    framer.append(stream.substr(at, read_size));
    for (;;) {
      auto packet = framer.next();
      if (!packet) return 0;  // the stream cannot be followed further
      if (!*packet) break;
      check_packet(**packet);
    }
  }
  return 0;
}
