/*
 * Chooses the proxy for a host's first hop from the config document. select_proxy reads the host's
 * rule under settings.hostProxyRules. It falls back to settings.globalProxyMode when the rule has
 * no mode or says "global", then passes "system" to system_proxy and "profile" to profile_proxy.
 * Every lookup goes through member, so a missing or mistyped part of the document yields no proxy
 * rather than an error; only a failing secret lookup turns the result into an error.
 */
#include "connections/proxy_selection.hpp"

namespace ombrel::connections {
namespace {

// The member, or null when `object` is not an object or lacks it.
const Json& member(const Json& object, const std::string& key) {
  // One shared null value, so a missing member can still be returned by reference.
  static const Json kNull;
  if (!object.is_object()) return kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

std::optional<std::string> text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<ssh::ProxySpec> read_spec(const Json& value) {
  auto spec = ssh::deserialize_proxy_spec(value);
  if (!spec) return std::nullopt;
  return std::move(*spec);
}

std::optional<ssh::ProxySpec> system_proxy(const ProxySources& sources) {
  if (!sources.system) return std::nullopt;
  const app::SystemProxySnapshot snapshot = sources.system();
  if (!snapshot.enabled) return std::nullopt;
  // Prefers the HTTPS entry, then HTTP, then SOCKS; the chosen entry is serialized and read back,
  // so it passes through the same deserializer as a saved profile.
  const auto& entry = snapshot.https  ? snapshot.https
                      : snapshot.http ? snapshot.http
                                      : snapshot.socks;
  if (!entry) return std::nullopt;
  return read_spec(app::serialize_proxy_config(*entry));
}

Result<std::optional<ssh::ProxySpec>> profile_proxy(const Json& settings, const Json& rule,
                                                    const ProxySources& sources) {
  // A rule in "profile" mode names its own profile; any other rule, or no rule, uses the global
  // profile id.
  const Json& profile_id = text(member(rule, "mode")) == "profile"
                               ? member(rule, "profileId")
                               : member(settings, "globalProxyProfileId");
  const Json& profiles = member(settings, "proxyProfiles");
  if (!profiles.is_array()) return std::optional<ssh::ProxySpec>();
  for (const Json& profile : profiles) {
    if (member(profile, "id") != profile_id) continue;
    auto spec = read_spec(profile);
    if (!spec) return std::optional<ssh::ProxySpec>();
    if (auto password_id = text(member(profile, "passwordId"))) {
      auto secret = resolve_secret(password_id, sources.secrets);
      if (!secret) return unexpected(std::move(secret).error());
      // A resolved secret replaces any password read_spec took from the profile itself; an empty
      // answer keeps that one.
      if (*secret) spec->password = std::move(**secret);
    }
    return spec;
  }
  return std::optional<ssh::ProxySpec>();
}

}  // namespace

Result<std::optional<ssh::ProxySpec>> select_proxy(const std::string& target_id, const Json& config,
                                                   const ProxySources& sources) {
  const Json& settings = member(config, "settings");
  const Json& rule = member(member(settings, "hostProxyRules"), target_id);
  std::string mode = "off";
  if (auto rule_mode = text(member(rule, "mode")); rule_mode && *rule_mode != "global") {
    mode = *rule_mode;
  } else if (auto global_mode = text(member(settings, "globalProxyMode"))) {
    mode = *global_mode;
  }
  if (mode == "system") return system_proxy(sources);
  if (mode == "profile") return profile_proxy(settings, rule, sources);
  return std::optional<ssh::ProxySpec>();
}

}  // namespace ombrel::connections
