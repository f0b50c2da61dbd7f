// The dynamic forward's SOCKS5 server, fed any client byte stream: it always ends, writes only
// the method answers and at most one ten-byte error reply, and an IPv4 or IPv6 target it
// accepts is the one the SOCKS5 client of the proxy code would encode into the same request.

#include <string>

#include "ssh/forwards/socks5_server_wire.hpp"
#include "ssh/proxy/proxy_socks5_wire.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel::ssh;
  const std::span<const std::uint8_t> script(data, size);
  socks5_server::Handshake handshake;
  std::string written;
  std::size_t at = 0;
  std::size_t request_at = 0;
  std::optional<socks5_server::Target> target;
  int steps = 0;
  while (!handshake.finished()) {
    FUZZ_CHECK(++steps <= 8);
    const std::size_t want = handshake.want();
    if (handshake.label() == "request header") request_at = at;
    socks5_server::Event event;
    if (size - at < want) {
      event = handshake.read_failed("read failed: early eof");
    } else {
      event = handshake.feed(script.subspan(at, want));
      at += want;
    }
    written += event.write;
    FUZZ_CHECK(!(event.failure && event.target));
    if (event.target) target = event.target;
  }

  const std::string selected{5, 0};
  const std::string rejected{5, '\xFF'};
  if (written.size() > 2) {
    FUZZ_CHECK(written.size() == 12 && written.compare(0, 2, selected) == 0);
    const auto rep = static_cast<std::uint8_t>(written[3]);
    FUZZ_CHECK(rep == 1 || rep == 7 || rep == 8);
    FUZZ_CHECK(written.substr(2) == socks5_server::reply(rep));
  } else {
    FUZZ_CHECK(written.empty() || written == selected || written == rejected);
  }
  if (!target) return 0;
  FUZZ_CHECK(written == selected);
  const std::uint8_t address_type = script[request_at + 3];
  if (address_type == 3) return 0;
  auto encoded = socks5::connect_request(target->host, target->port);
  FUZZ_CHECK(encoded.has_value());
  const std::span<const std::uint8_t> request = script.subspan(request_at, at - request_at);
  // The server reads no reserved byte into the target.
  FUZZ_CHECK(encoded->size() == request.size());
  for (std::size_t i = 0; i < request.size(); ++i) {
    if (i == 1 || i == 2) continue;
    FUZZ_CHECK((*encoded)[i] == request[i]);
  }
  return 0;
}
