/*
 * Turns a host profile's "auth" block into a ResolvedHost and finds jump-host profiles by id.
 * resolve_host_auth reads the block's "type" and fetches any password or passphrase through
 * resolve_secret, which asks the quick-connect lookup before any vault. find_host_profile asks the
 * registry callback first, then walks the config JSON.
 */
#include "connections/host_auth.hpp"

#include "connections/stored_secret.hpp"

namespace ombrel::connections {
namespace {

// Errors from this file carry only the code's text, with no detail appended.
std::string code_only(ErrorCode code) { return std::string(error_code_text(code)); }

// A member that is a string, else none.
std::optional<std::string> text_member(const Json& object, const char* key) {
  // A non-object, a missing member or a non-string member all give none, so a malformed auth block
  // reads as having no type.
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<std::optional<std::string>> resolve_secret(const std::optional<std::string>& id,
                                                  const SecretSources& sources) {
  // No id means no secret rather than an error: a password login then fails below, and a key login
  // goes on without a passphrase.
  if (!id) return std::optional<std::string>();
  if (sources.quick) {
    if (auto hit = sources.quick(*id)) return hit;
  }
  // A vault set in `sources` is used in place of the process-wide one; a quick miss falls through
  // here with the same id.
  return lookup_stored_secret(sources.vault != nullptr ? *sources.vault : app::process_vault(),
                              *id);
}

Result<ResolvedHost> resolve_host_auth(const HostProfile& profile, const SecretSources& sources) {
  // Agent login is the default, so an "agent" type returns the profile's address as it stands.
  ResolvedHost resolved{profile.host, profile.username, AgentLogin{}, profile.port};
  const auto type = text_member(profile.auth, "type");
  // An absent type compares unequal to every literal and ends in the host_config_missing error.
  if (type == "agent") return resolved;
  if (type == "password") {
    auto secret = resolve_secret(text_member(profile.auth, "passwordId"), sources);
    if (!secret) return unexpected(std::move(secret).error());
    // No secret and an empty string are both treated as a missing password.
    if (!*secret || (*secret)->empty())
      return unexpected(code_only(ErrorCode::kSshPasswordMissingInVault));
    resolved.auth = PasswordLogin{std::move(**secret)};
    return resolved;
  }
  if (type == "key") {
    auto passphrase = resolve_secret(text_member(profile.auth, "passphraseId"), sources);
    if (!passphrase) return unexpected(std::move(passphrase).error());
    resolved.auth =
        KeyFileLogin{text_member(profile.auth, "keyPath").value_or(""), std::move(*passphrase)};
    return resolved;
  }
  return unexpected(code_only(ErrorCode::kSshHostConfigMissing));
}

Result<HostProfile> find_host_profile(const std::string& id, const Json& config,
                                      const RegistryProfileLookup& from_registry) {
  if (from_registry) {
    // A registry hit wins even over a config element with the same id.
    if (auto held = from_registry(id)) return std::move(*held);
  }
  if (config.is_object()) {
    const auto outer = config.find("hosts");
    if (outer != config.end() && outer->is_object()) {
      const auto hosts = outer->find("hosts");
      if (hosts != outer->end() && hosts->is_array()) {
        for (const Json& element : *hosts) {
          if (!element.is_object()) continue;
          const auto element_id = element.find("id");
          // Comparing the JSON value with the id string means a non-string "id" never matches.
          if (element_id == element.end() || *element_id != id) continue;
          auto profile = HostProfile::from_json(element);
          // Only the first element with the id is tried; if it does not parse, the search stops
          // and later duplicates are not looked at.
          if (!profile) break;
          return std::move(*profile);
        }
      }
    }
  }
  return unexpected(code_only(ErrorCode::kSshHostConfigMissing));
}

}  // namespace ombrel::connections
