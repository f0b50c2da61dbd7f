#include "ssh/proxy/proxy_http_wire.hpp"

#include <array>
#include <charconv>

#include <arpa/inet.h>
#include <openssl/evp.h>

#include "base/utf8.hpp"
#include "ssh/host_name.hpp"

namespace ombrel::ssh::http_connect {
namespace {

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

bool is_ipv6_literal(std::string_view host) {
  std::array<unsigned char, 16> address{};
  const std::string text(host);
  return ::inet_pton(AF_INET6, text.c_str(), address.data()) == 1;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The second whitespace-separated word of `line`, or empty.
std::string_view second_word(std::string_view line) {
  std::size_t i = 0;
  for (int word = 0; word < 2; ++word) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (word == 1) return line.substr(start, i - start);
  }
  return {};
}

std::string first_line(std::string_view header) {
  std::string_view line = header.substr(0, header.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

std::string authority(std::string_view host, std::uint16_t port) {
  std::string text;
  if (is_ipv6_literal(host)) {
    text += '[';
    text += host;
    text += ']';
  } else {
    text += host;
  }
  text += ':';
  text += std::to_string(port);
  return text;
}

Result<std::string> connect_request(std::string_view host, std::uint16_t port,
                                    const std::optional<std::string>& username,
                                    const std::optional<std::string>& password) {
  if (auto valid = check_host_name(host); !valid) return unexpected(std::move(valid).error());
  const std::string target = authority(host, port);
  std::string request = "CONNECT " + target + " HTTP/1.1\r\n";
  request += "Host: " + target + "\r\n";
  request += "User-Agent: Ombrel\r\n";
  if (username && password) {
    request += "Proxy-Authorization: Basic " + base64(*username + ":" + *password) + "\r\n";
  }
  request += "\r\n";
  return request;
}

Result<std::uint16_t> parse_status(std::string_view header) {
  if (!is_valid_utf8(header))
    return unexpected(std::string("proxy CONNECT response is not valid UTF-8"));
  const std::size_t crlf = header.find("\r\n");
  const std::string_view status_line =
      crlf == std::string_view::npos ? header : header.substr(0, crlf);
  const std::string_view word = second_word(status_line);
  std::uint16_t status = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), status);
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) {
    return unexpected("proxy CONNECT returned malformed response: " + first_line(header));
  }
  return status;
}

Result<bool> ConnectResponseReader::feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::size_t end = buffer_.find("\r\n\r\n");
  if (end != std::string::npos) {
    end += 4;
  } else if (end = buffer_.find("\n\n"); end != std::string::npos) {
    end += 2;
  } else {
    if (buffer_.size() > kHeaderLimit) {
      return unexpected("proxy CONNECT response exceeded " + std::to_string(kHeaderLimit) +
                        " bytes without end-of-headers");
    }
    return false;
  }
  auto status = parse_status(std::string_view(buffer_).substr(0, end));
  if (!status) return unexpected(std::move(status).error());
  if (*status < 200 || *status > 299) {
    return unexpected("proxy CONNECT to " + target_host_ + ":" + std::to_string(target_port_) +
                      " failed with HTTP " + std::to_string(*status));
  }
  early_bytes_ = buffer_.substr(end);
  buffer_.clear();
  return true;
}

}  // namespace ombrel::ssh::http_connect
