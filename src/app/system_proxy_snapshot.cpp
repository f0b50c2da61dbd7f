/*
 * Builds SystemProxySnapshot values from GNOME's proxy settings or from the *_proxy environment
 * variables, and turns them into JSON. snapshot_from_environment picks each variable with
 * first_set and parses it with proxy_from_url, which drops the scheme, path and credentials and
 * splits the host from the port. snapshot_from_gnome maps each GNOME entry through gnome_entry.
 * Both set enabled when any of the three slots ends up present.
 */
#include "app/system_proxy_snapshot.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ombrel::app {
namespace {

// An absent entry becomes a default Json, which the snapshot's JSON carries as null for that slot.
Json entry_json(const std::optional<ProxyConfig>& entry) {
  return entry ? serialize_proxy_config(*entry) : Json();
}

// The port keeps only its low 16 bits, so 70000 becomes 4464 and -1 becomes 65535.
std::optional<ProxyConfig> gnome_entry(const GnomeProxyEntry& entry, std::string_view kind) {
  if (entry.host.empty() || entry.port == 0) return std::nullopt;
  return ProxyConfig{std::string(kind), entry.host,
                     static_cast<std::uint16_t>(static_cast<std::uint32_t>(entry.port) & 0xffff),
                     std::nullopt, std::nullopt};
}

// The cast through unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The result is a view into `text`, so it must not outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// The port a proxy URL without one means, by scheme; curl's 1080 when there is no scheme.
std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 1080;
}

// A value that is only white space counts as unset, so "  " in http_proxy falls through to
// HTTP_PROXY. The value is returned untrimmed, and proxy_from_url trims it again.
std::optional<std::string> first_set(const EnvironmentReader& read_variable, const char* lower_name,
                                     const char* upper_name) {
  for (const char* name : {lower_name, upper_name}) {
    auto value = read_variable(name);
    if (value && !trim(*value).empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

// Credentials are written only when present; otherwise their keys are left out.
Json serialize_proxy_config(const ProxyConfig& config) {
  Json out = Json::object();
  out["kind"] = config.kind;
  out["host"] = config.host;
  out["port"] = config.port;
  if (config.username) out["username"] = *config.username;
  if (config.password) out["password"] = *config.password;
  return out;
}

Json serialize_system_proxy_snapshot(const SystemProxySnapshot& snapshot) {
  Json out = Json::object();
  out["http"] = entry_json(snapshot.http);
  out["https"] = entry_json(snapshot.https);
  out["socks"] = entry_json(snapshot.socks);
  out["enabled"] = snapshot.enabled;
  return out;
}

SystemProxySnapshot snapshot_from_gnome(const GnomeProxySettings& settings) {
  SystemProxySnapshot snapshot;
  // Any mode other than "manual" gives the empty snapshot with enabled false.
  if (settings.mode != "manual") return snapshot;
  snapshot.http = gnome_entry(settings.http, "http");
  // The HTTPS entry is still an HTTP-kind proxy; only the slot differs.
  snapshot.https = gnome_entry(settings.https, "http");
  snapshot.socks = gnome_entry(settings.socks, "socks5");
  snapshot.enabled = snapshot.http || snapshot.https || snapshot.socks;
  return snapshot;
}

std::optional<ProxyConfig> proxy_from_url(std::string_view url, std::string_view slot) {
  std::string_view rest = trim(url);
  std::string scheme;
  // Without "://" the scheme stays empty. A bare "host:port" is then accepted in the http and
  // https slots but refused in the socks slot.
  if (const auto mark = rest.find("://"); mark != std::string_view::npos) {
    scheme = lower(rest.substr(0, mark));
    rest.remove_prefix(mark + 3);
  }
  const bool socks_scheme = scheme == "socks" || scheme == "socks5" || scheme == "socks5h";
  // Each slot holds one kind: a SOCKS URL cannot serve as an HTTP proxy, nor the reverse.
  if (slot == "socks" ? !socks_scheme
                      : !(scheme.empty() || scheme == "http" || scheme == "https")) {
    return std::nullopt;
  }
  // Path, query and fragment are cut before the '@' search, so an '@' there is not taken for
  // credentials.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);

  std::string_view host;
  std::string_view port_text;
  // A bracketed host may only be followed by nothing or by ":port".
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return std::nullopt;
      port_text = after.substr(1);
    }
  } else {
    // With no colon, substr(0, npos) takes the whole text as host and the port text stays empty.
    const auto colon = rest.rfind(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) port_text = rest.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  std::uint16_t port = default_port(scheme);
  if (!port_text.empty()) {
    // The whole text must be digits within 16 bits. "80x" and "-1" are refused, 70000 fails as out
    // of range, and 0 is refused below.
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (error != std::errc() || end != port_text.data() + port_text.size() || port == 0) {
      return std::nullopt;
    }
  }
  return ProxyConfig{slot == "socks" ? "socks5" : "http", std::string(host), port, std::nullopt,
                     std::nullopt};
}

SystemProxySnapshot snapshot_from_environment(const EnvironmentReader& read_variable) {
  SystemProxySnapshot snapshot;
  if (auto value = first_set(read_variable, "http_proxy", "HTTP_PROXY")) {
    // If the chosen variable does not parse, the slot stays empty; the other-case variable is not
    // tried.
    snapshot.http = proxy_from_url(*value, "http");
  }
  if (auto value = first_set(read_variable, "https_proxy", "HTTPS_PROXY")) {
    snapshot.https = proxy_from_url(*value, "https");
  }
  if (auto value = first_set(read_variable, "all_proxy", "ALL_PROXY")) {
    snapshot.socks = proxy_from_url(*value, "socks");
  }
  snapshot.enabled = snapshot.http || snapshot.https || snapshot.socks;
  return snapshot;
}

}  // namespace ombrel::app
