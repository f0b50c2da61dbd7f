/*
 * Implements the store commands on top of the folder helpers. Listing scans the plugins root,
 * reading a bundle loads the entry script and the optional stylesheet, and installing copies a
 * local folder under the id its manifest names. Every manifest must carry a string "id"; for
 * reading, it must also equal the folder name. Install refuses a source inside the plugins root
 * and a root inside the source. It then replaces any earlier copy whole and drops "official" from
 * the new manifest.
 */
#include "plugins/plugin_store_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "base/file_read.hpp"
#include "base/lossy_utf8.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "plugins/plugin_store.hpp"

namespace ombrel::plugins {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifestWithoutId = "plugin.json missing \"id\"";

// One list element. In each entry plugin_list builds, exactly one of manifest and error is
// non-null.
Json dir_entry(std::string id, Json manifest, Json error) {
  Json entry = Json::object();
  entry["id"] = std::move(id);
  entry["manifest"] = std::move(manifest);
  entry["error"] = std::move(error);
  return entry;
}

// The entry must name a file directly inside the plugin folder. Example: "main.js" passes, while
// "dist/main.js", "a..js" and ".x.js" are refused.
bool is_plain_entry_name(const std::string& entry) {
  return !entry.empty() && entry.find('/') == std::string::npos &&
         entry.find('\\') == std::string::npos && entry.find("..") == std::string::npos &&
         entry.front() != '.';
}

Result<std::string> read_utf8_text(const fs::path& path) {
  auto text = read_regular_file_limited(path, kMaxPluginScriptBytes);
  if (!text) return unexpected(std::move(text.error()));
  // The text must be valid UTF-8 because it is returned as a JSON string.
  if (!is_valid_utf8(*text)) return unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

bool is_folder_following_links(const fs::path& path) {
  struct stat info {};
  // stat follows links, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Result<Json> plugin_list(AppHandle& app) {
  auto root = plugins_root(app);
  if (!root) return unexpected(root.error());
  DIR* dir = ::opendir(root->c_str());
  if (dir == nullptr) {
    // A plugins root that was never created means nothing is installed, so the answer is an empty
    // list rather than an error.
    if (errno == ENOENT) return Json::array();
    return unexpected("failed to read " + root->string() + ": " + os_error_text(errno));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  std::vector<Json> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Files, and links to non-folders, are skipped without a trace, while folders with bad names
    // are listed with an error.
    if (name == "." || name == ".." || !is_folder_following_links(*root / entry->d_name)) continue;
    // Decoded lossily so that a name which is not UTF-8 still gives a JSON string. Replaced bytes
    // fall outside a-z, 0-9 and "-", so the id check below then marks such a name invalid.
    std::string id = decode_utf8_lossy(name);
    if (!is_valid_plugin_id(id)) {
      entries.push_back(dir_entry(id, nullptr, "invalid plugin id: " + id));
      continue;
    }
    auto manifest = read_plugin_manifest(*root / entry->d_name);
    entries.push_back(manifest ? dir_entry(std::move(id), std::move(*manifest), nullptr)
                               : dir_entry(std::move(id), nullptr, manifest.error()));
  }
  // readdir order is unspecified; sorting by id gives a steady answer. stable_sort keeps readdir
  // order between equal ids, which lossy decoding can produce.
  std::stable_sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
    return a["id"].get_ref<const std::string&>() < b["id"].get_ref<const std::string&>();
  });
  return Json(std::move(entries));
}

Result<Json> plugin_read_bundle(AppHandle& app, std::string id) {
  auto folder = plugin_dir(app, id);
  if (!folder) return unexpected(folder.error());
  auto manifest = read_plugin_manifest(*folder);
  if (!manifest) return unexpected(manifest.error());
  const Json* manifest_id =
      manifest->is_object() && manifest->contains("id") ? &(*manifest)["id"] : nullptr;
  // A manifest that is not an object, or that lacks a string id, fails with the same text.
  if (manifest_id == nullptr || !manifest_id->is_string())
    return unexpected(std::string(kManifestWithoutId));
  if (manifest_id->get_ref<const std::string&>() != id) {
    return unexpected("plugin.json id " + manifest_id->get<std::string>() +
                      " does not match directory " + id);
  }
  // main.js is used unless the manifest holds a string "main"; a "main" of any other type is
  // ignored.
  std::string entry = "main.js";
  if (auto main = manifest->find("main"); main != manifest->end() && main->is_string()) {
    entry = main->get<std::string>();
  }
  if (!is_plain_entry_name(entry)) return unexpected("invalid bundle entry: " + entry);
  const fs::path source_path = *folder / entry;
  auto source = read_utf8_text(source_path);
  if (!source) return unexpected("failed to read " + source_path.string() + ": " + source.error());
  // The stylesheet is optional: any read failure, including a missing file, becomes null rather
  // than an error.
  auto css = read_utf8_text(*folder / "main.css");
  Json payload = Json::object();
  payload["source"] = std::move(*source);
  payload["css"] = css ? Json(std::move(*css)) : Json(nullptr);
  return payload;
}

Result<std::string> plugin_install_from_path(AppHandle& app, std::string src) {
  // The source is checked as a folder, links followed, before its manifest is read.
  if (!is_folder_following_links(src)) return unexpected("not a directory: " + src);
  auto manifest = read_plugin_manifest(src);
  if (!manifest) return unexpected(manifest.error());
  auto id_member = manifest->is_object() ? manifest->find("id") : manifest->end();
  if (id_member == manifest->end() || !id_member->is_string())
    return unexpected(std::string(kManifestWithoutId));
  const std::string id = id_member->get<std::string>();
  auto target = plugin_dir(app, id);
  if (!target) return unexpected(target.error());
  std::error_code error;
  // The source is resolved so that containment is compared on real paths, with links and ".."
  // taken out.
  const fs::path source = fs::canonical(src, error);
  if (error) return unexpected("failed to resolve " + src + ": " + error.message());
  // A root that does not exist yet is still compared by the part of it that does.
  const fs::path root_path = target->parent_path();
  fs::path root = fs::weakly_canonical(root_path, error);
  // If even weak resolution fails, the root is compared as written.
  if (error) root = root_path;
  if (path_is_within(source, root))
    return unexpected(std::string("source is already inside the plugins directory"));
  // Copying a folder into its own descendant would recurse into the copy without end.
  if (path_is_within(root, source))
    return unexpected(std::string("the plugins directory is inside the source"));
  // Any earlier install under this id is deleted first, so files that the new version no longer
  // has do not remain.
  if (auto removed = remove_tree(*target); !removed) {
    return unexpected("failed to replace " + target->string() + ": " + removed.error());
  }
  // The copy reads from src as given, not from the resolved source path.
  if (auto copied = copy_dir_recursive(src, *target); !copied) return unexpected(copied.error());
  // A failure to strip the flag is not reported, and the install still answers with the id.
  strip_official_flag(*target);
  return id;
}

Result<void> plugin_uninstall(AppHandle& app, std::string id) {
  auto folder = plugin_dir(app, id);
  if (!folder) return unexpected(folder.error());
  // An id with no folder still succeeds, because remove_tree treats a missing path as removed.
  if (auto removed = remove_tree(*folder); !removed) {
    return unexpected("failed to remove " + folder->string() + ": " + removed.error());
  }
  return {};
}

// One fixed key; the shown code does not detect the platform at run time.
Result<std::string> sidecar_platform_key() { return std::string("linux-x86_64"); }

}  // namespace ombrel::plugins
