// The SOCKS5 client's reply readers: any proxy answer is accepted or refused with a reason,
// and an accepted CONNECT header always names a bound-address length the client can read.

#include "ssh/host_name.hpp"
#include "ssh/proxy/proxy_socks5_wire.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel::ssh;
  if (size == 0) return 0;
  const bool with_credentials = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> reply(data + 1, size - 1);

  auto greeting = socks5::read_greeting_reply(reply, with_credentials);
  FUZZ_CHECK(greeting || !greeting.error().empty());
  auto userpass = socks5::read_userpass_reply(reply);
  FUZZ_CHECK(userpass || !userpass.error().empty());

  auto header = socks5::read_connect_reply_header(reply);
  if (header) {
    FUZZ_CHECK(!header->step.empty());
    FUZZ_CHECK(header->length_prefixed ? header->size == 1
                                       : (header->size == 6 || header->size == 18));
  } else {
    FUZZ_CHECK(!header.error().empty());
  }

  // The requests the client writes for a host taken from the input.
  const std::string_view host(reinterpret_cast<const char*>(reply.data()), reply.size());
  auto request = socks5::connect_request(host, 22);
  if (request) {
    // Version, command, reserved, address type, the address, then the port.
    const std::uint8_t type = (*request)[3];
    const std::size_t address = type == 1 ? 4 : type == 4 ? 16 : 1 + (*request)[4];
    FUZZ_CHECK(type == 1 || type == 3 || type == 4);
    FUZZ_CHECK(request->size() == 4 + address + 2);
    FUZZ_CHECK(host.find('\0') == std::string_view::npos);
    // A name goes out only when it is one: no line breaks, commas or the like.
    FUZZ_CHECK(type != 3 || check_host_name(host));
  }
  auto login = socks5::userpass_request(host, host);
  if (login) FUZZ_CHECK(login->size() == 3 + 2 * host.size());
  return 0;
}
