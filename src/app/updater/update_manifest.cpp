/*
 * Turns manifest JSON into an UpdateManifest and picks the release to offer. After strict JSON
 * parsing it reads the version, notes, date, platforms, url and signature in that order, so the
 * first failing member decides the error. select_update takes the package from platforms when they
 * are present, and otherwise from the top-level url and signature, and offers it only for a newer
 * version. expand_update_endpoint fills the endpoint's placeholders for this build.
 */
#include "app/updater/update_manifest.hpp"

#include "app/updater/release_date.hpp"
#include "base/strict_json.hpp"
#include "base/web_url.hpp"

namespace ombrel::app {
namespace {

// The member's text, or nothing when it is absent or null.
Result<std::optional<std::string>> optional_text(const Json& object, const char* name) {
  // A missing member and an explicit null both give an empty optional; any other non-string fails
  // with the member's name.
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string())
    return unexpected("invalid type for `" + std::string(name) + "`: expected a string");
  return std::optional<std::string>(found->get<std::string>());
}

// Only checks that the text parses as a web URL; the text is returned unchanged.
Result<std::string> absolute_url(const std::string& text, std::string_view where) {
  auto url = parse_web_url(text);
  if (!url) return unexpected("invalid `url`" + std::string(where) + ": " + url.error());
  return text;
}

Result<UpdatePackageRef> read_platform_entry(const std::string& key, const Json& entry) {
  const std::string where = " for platform `" + key + "`";
  // Both url and signature must be strings, and the url must parse as a web URL. The signature's
  // content is not checked here.
  if (!entry.is_object()) return unexpected("invalid platform entry" + where);
  const auto url = entry.find("url");
  const auto signature = entry.find("signature");
  if (url == entry.end() || !url->is_string())
    return unexpected("missing or invalid `url`" + where);
  if (signature == entry.end() || !signature->is_string())
    return unexpected("missing or invalid `signature`" + where);
  auto checked = absolute_url(url->get<std::string>(), where);
  if (!checked) return unexpected(std::move(checked.error()));
  return UpdatePackageRef{.url = std::move(*checked), .signature = signature->get<std::string>()};
}

// "name" is accepted in place of "version", but never both; its errors still speak of `version`.
Result<SemVer> read_version(const Json& manifest) {
  const bool has_version = manifest.contains("version");
  const bool has_name = manifest.contains("name");
  if (has_version && has_name)
    return unexpected(std::string("the manifest names both `version` and `name`"));
  if (!has_version && !has_name) return unexpected(std::string("missing field `version`"));
  const Json& value = manifest.at(has_version ? "version" : "name");
  if (!value.is_string()) return unexpected(std::string("invalid type for `version`"));
  auto version = parse_release_version(value.get_ref<const std::string&>());
  if (!version) return unexpected("invalid `version`: " + version.error());
  return version;
}

// Percent-encodes control bytes, bytes from 0x7f up, and '+', which a query would read as a blank.
// For example, "0.8.1+build.5" becomes "0.8.1%2Bbuild.5".
void append_encoded_version(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '+') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
}

// The search resumes after each inserted value, so a value that contains `from` is not expanded
// again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view json_text) {
  auto document = parse_json_strict(json_text);
  if (!document) return unexpected(std::move(document.error()));
  if (!document->is_object()) return unexpected(std::string("the manifest is not a JSON object"));
  const Json& json = *document;

  UpdateManifest manifest;
  auto version = read_version(json);
  if (!version) return unexpected(std::move(version.error()));
  manifest.version = std::move(*version);

  auto notes = optional_text(json, "notes");
  if (!notes) return unexpected(std::move(notes.error()));
  manifest.notes = std::move(*notes);

  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return unexpected(std::move(pub_date.error()));
  // A present date that does not parse fails the whole manifest.
  if (*pub_date) {
    auto date = format_release_date(**pub_date);
    if (!date) return unexpected("invalid value for `pub_date`: " + date.error());
    manifest.pub_date = std::move(*date);
  }

  const auto platforms = json.find("platforms");
  if (platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object())
      return unexpected(std::string("invalid type for `platforms`: expected an object"));
    // An empty platforms object still makes the list present. select_update then fails for lack of
    // a matching key instead of falling back to url.
    manifest.platforms.emplace();
    for (const auto& [key, entry] : platforms->items()) {
      auto package = read_platform_entry(key, entry);
      if (!package) return unexpected(std::move(package.error()));
      manifest.platforms->emplace_back(key, std::move(*package));
    }
  }

  auto url = optional_text(json, "url");
  if (!url) return unexpected(std::move(url.error()));
  // The top-level url is checked only when there are no platforms, since only then does
  // select_update use it.
  if (*url && !manifest.platforms) {
    auto checked = absolute_url(**url, "");
    if (!checked) return unexpected(std::move(checked.error()));
  }
  manifest.url = std::move(*url);
  auto signature = optional_text(json, "signature");
  if (!signature) return unexpected(std::move(signature.error()));
  manifest.signature = std::move(*signature);
  return manifest;
}

Result<std::optional<UpdateRelease>> select_update(const UpdateManifest& manifest,
                                                   const SemVer& current) {
  UpdatePackageRef package;
  if (manifest.platforms) {
    const UpdatePackageRef* found = nullptr;
    // The key order decides, not file order. A manifest listing "linux-x86_64" before
    // "linux-x86_64-app" still gives the "-app" entry.
    for (const std::string_view key : kUpdatePlatformKeys) {
      for (const auto& [name, entry] : *manifest.platforms) {
        if (name == key) {
          found = &entry;
          break;
        }
      }
      if (found != nullptr) break;
    }
    if (found == nullptr) {
      std::string keys;
      for (const std::string_view key : kUpdatePlatformKeys) {
        if (!keys.empty()) keys += ", ";
        keys += "\"" + std::string(key) + "\"";
      }
      // The error lists every key tried, quoted and comma-separated.
      return unexpected("None of the fallback platforms `[" + keys +
                        "]` were found in the response `platforms` object");
    }
    package = *found;
  } else {
    if (!manifest.url)
      return unexpected(std::string("the `url` field was not set on the updater response"));
    if (!manifest.signature)
      return unexpected(std::string("the `signature` field was not set on the updater response"));
    package = {.url = *manifest.url, .signature = *manifest.signature};
  }
  // compare_semver breaks ties on build metadata, so 0.8.1+build.5 is offered to an install of
  // 0.8.1. An equal or older version is no update.
  if (compare_semver(manifest.version, current) <= 0) return std::optional<UpdateRelease>();
  return std::optional<UpdateRelease>(UpdateRelease{.version = manifest.version,
                                                    .current_version = current,
                                                    .pub_date = manifest.pub_date,
                                                    .notes = manifest.notes,
                                                    .package = std::move(package)});
}

// The encoded spelling is replaced first, and only the upper-case %7B%7B form is recognised. For
// an endpoint path "/{{target}}/{{arch}}/{{current_version}}" and current 0.9.0, the result is
// "/linux/x86_64/0.9.0".
std::string expand_update_endpoint(std::string_view endpoint, const SemVer& current) {
  std::string version;
  append_encoded_version(version, format_semver(current));
  std::string text(endpoint);
  const std::pair<std::string_view, std::string_view> fills[] = {{"current_version", version},
                                                                 {"target", "linux"},
                                                                 {"arch", "x86_64"},
                                                                 {"bundle_type", "app"}};
  for (const auto& [name, value] : fills)
    text = replace_all(std::move(text), "%7B%7B" + std::string(name) + "%7D%7D", value);
  for (const auto& [name, value] : fills)
    text = replace_all(std::move(text), "{{" + std::string(name) + "}}", value);
  return text;
}

}  // namespace ombrel::app
