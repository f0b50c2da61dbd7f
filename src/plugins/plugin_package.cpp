/*
 * Stages, verifies, vets and installs a plugin package. install_plugin_package makes a uniquely
 * named staging folder and removes it after install_staged, whatever the outcome. install_staged
 * writes the bytes to disk, checks the optional signature and runs tar twice to list and vet
 * members. It then extracts into a private folder, walks the extracted tree again and requires one
 * top folder whose name is a valid plugin id equal to plugin.json's "id", before replacing the
 * installed copy. plugin_install_from_bytes runs the whole install on the blocking pool and
 * reports {id, signed}.
 */
#include "plugins/plugin_package.hpp"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include "app/minisign.hpp"
#include "app/package_key.hpp"
#include "app/system_utils/blocking.hpp"
#include "base/atomic_file.hpp"
#include "base/base64.hpp"
#include "base/child_process.hpp"
#include "base/lossy_utf8.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "plugins/package_members.hpp"
#include "plugins/plugin_store.hpp"

namespace ombrel::plugins {
namespace {

namespace fs = std::filesystem;

// A package is a local file, but a crafted gzip stream can still keep tar busy for long.
constexpr auto kTarTimeLimit = std::chrono::minutes(5);

// Paths go through lossy decoding, so messages stay text even for names that are not UTF-8.
std::string path_text(const fs::path& path) { return decode_utf8_lossy(path.native()); }

Result<void> verify_signature(const std::string& bytes, const std::string& signature_base64) {
  // Problems with the built-in package key are returned as they are. Every signature problem below
  // goes through rejected and gets the "plugin rejected: " prefix.
  auto key_text = base64_decode(app::package_public_key_base64());
  if (!key_text) return unexpected(std::string("invalid public key base64: not valid base64"));
  if (!is_valid_utf8(*key_text))
    return unexpected(std::string("public key not utf8: invalid UTF-8"));
  auto key = app::parse_minisign_public_key(*key_text);
  if (!key) return unexpected("invalid public key: " + key.error());

  auto rejected = [](const std::string& text) {
    return unexpected("plugin rejected: " + format_app_error(parse_app_error(text)));
  };
  auto signature_text = base64_decode(signature_base64);
  if (!signature_text) return rejected("signature is not valid base64: not valid base64");
  if (!is_valid_utf8(*signature_text))
    return rejected("signature is not valid utf8: invalid UTF-8");
  auto signature = app::parse_minisign_signature(*signature_text);
  if (!signature) return rejected("malformed signature: " + signature.error());
  // The signature is checked over exactly the bytes that were written to the staged file.
  if (auto verified = app::verify_minisign(*key, *signature, bytes); !verified) {
    return rejected("signature verification failed: " + verified.error());
  }
  return {};
}

Result<ChildOutput> run_tar(const std::vector<std::string>& args, std::string_view failure_code) {
  ChildOptions options;
  options.time_limit = kTarTimeLimit;
  auto run = run_child("tar", args, options);
  if (!run) return unexpected("archive.command_failed: tar: " + run.error());
  // A failed exit or a timeout both fail with the caller's failure_code. On a timeout, the
  // time-out message replaces tar's stderr.
  if (!run->exit.success() || run->timed_out) {
    return unexpected(
        std::string(failure_code) + ": " +
        (run->timed_out ? std::string("tar ran out of time") : decode_utf8_lossy(run->err)));
  }
  // A listing cut at the output limit could hide the member that matters.
  if (run->out.size() >= options.output_limit) {
    return unexpected(std::string(failure_code) + ": the listing is too large");
  }
  return run;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entries of `folder` other than "." and "..", by name; unreadable ones are skipped.
Result<std::vector<std::string>> list_names(const fs::path& folder) {
  // DirCloser closes the directory stream on every return path.
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return unexpected("failed to read " + path_text(folder) + ": " + os_error_text(errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// Every extracted entry, followed through links, must stay inside the extraction folder.
Result<void> check_extracted_tree(const fs::path& extracted) {
  std::error_code error;
  // The root is made canonical so that each entry's resolved path can be compared with it.
  const fs::path root = fs::canonical(extracted, error);
  if (error) return unexpected("failed to resolve extraction dir: " + error.message());
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    auto names = list_names(folder);
    if (!names) return unexpected(names.error());
    for (const std::string& name : *names) {
      const fs::path entry = folder / name;
      // canonical follows links, so a link pointing outside root resolves outside it and is
      // rejected. A dangling link fails to resolve and is rejected as suspicious.
      const fs::path resolved = fs::canonical(entry, error);
      if (error) return unexpected("suspicious entry " + path_text(entry) + ": " + error.message());
      if (!path_is_within(resolved, root)) {
        return unexpected("archive entry escapes extraction dir: " + path_text(entry));
      }
      struct stat info {};
      // lstat does not follow links, so only real directories are pushed. A link to a folder
      // inside the tree is checked but never descended, which also keeps the walk from looping.
      if (::lstat(entry.c_str(), &info) != 0) {
        return unexpected("failed to stat " + path_text(entry) + ": " + os_error_text(errno));
      }
      if (S_ISDIR(info.st_mode)) stack.push_back(entry);
    }
  }
  return {};
}

// The one plugin folder at the top of the extracted tree, named by a plugin id.
Result<std::string> single_plugin_folder(const fs::path& extracted) {
  auto names = list_names(extracted);
  if (!names) return unexpected(names.error());
  for (const std::string& name : *names) {
    struct stat info {};
    const fs::path entry = extracted / name;
    if (::lstat(entry.c_str(), &info) != 0) {
      return unexpected("failed to stat " + path_text(entry) + ": " + os_error_text(errno));
    }
    // Because lstat is used, a link to a directory counts as a stray top-level file.
    if (!S_ISDIR(info.st_mode)) {
      return unexpected(std::string(
          "plugin package must contain a single plugin directory (no stray top-level files)"));
    }
  }
  // The count is checked after the loop: an empty archive and one with two folders both fail here.
  if (names->size() != 1)
    return unexpected(std::string("plugin package must contain exactly one plugin directory"));
  std::string id = decode_utf8_lossy(names->front());
  if (!is_valid_plugin_id(id)) return unexpected("invalid plugin id: " + id);
  return id;
}

Result<PluginInstallResult> install_staged(const AppHandle& app, const fs::path& staging,
                                           const std::string& bytes,
                                           const std::optional<std::string>& signature) {
  const fs::path package = staging / "plugin.tar.gz";
  {
    // The inner scope closes the stream before tar reads the file.
    std::ofstream out(package, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return unexpected("failed to stage plugin package: " + os_error_text(errno));
  }
  // Without a signature the package is installed unverified, and signed_package comes out false.
  if (signature) {
    if (auto verified = verify_signature(bytes, *signature); !verified)
      return unexpected(verified.error());
  }
  const std::string package_text = path_text(package);
  // The verbose listing is vetted before the name listing, and both are vetted before anything is
  // extracted.
  auto long_listing = run_tar({"--numeric-owner", "-tvzf", package_text}, "archive.list_failed");
  if (!long_listing) return unexpected(long_listing.error());
  if (auto members = check_listed_members(long_listing->out); !members)
    return unexpected(members.error());
  auto names = run_tar({"-tzf", package_text}, "archive.list_failed");
  if (!names) return unexpected(names.error());
  if (auto checked = check_member_names(names->out); !checked) return unexpected(checked.error());

  const fs::path extracted = staging / "extracted";
  // 0700 keeps the extraction folder private to the application's user.
  if (::mkdir(extracted.c_str(), 0700) != 0) {
    return unexpected("failed to create " + path_text(extracted) + ": " + os_error_text(errno));
  }
  // As root, tar would otherwise restore the archive's owners and modes, set-user-id too.
  auto extraction = run_tar({"-xzf", package_text, "-C", path_text(extracted), "--no-same-owner",
                             "--no-same-permissions"},
                            "archive.extract_failed");
  if (!extraction) return unexpected(extraction.error());
  // The listings vet names and types; this walk checks where each extracted entry actually
  // resolves on disk.
  if (auto tree = check_extracted_tree(extracted); !tree) return unexpected(tree.error());
  auto folder_name = single_plugin_folder(extracted);
  if (!folder_name) return unexpected(folder_name.error());

  const fs::path plugin_folder = extracted / *folder_name;
  auto manifest = read_plugin_manifest(plugin_folder);
  if (!manifest) return unexpected(manifest.error());
  // A manifest that is not an object is treated the same as one missing "id".
  auto id_member = manifest->is_object() ? manifest->find("id") : manifest->end();
  if (id_member == manifest->end() || !id_member->is_string()) {
    return unexpected(std::string("plugin.json missing \"id\""));
  }
  // The id in plugin.json must equal the folder name, so the install target is named by an id the
  // manifest agrees with.
  if (id_member->get_ref<const std::string&>() != *folder_name) {
    return unexpected("plugin.json id " + id_member->get<std::string>() +
                      " does not match package directory " + *folder_name);
  }
  auto target = plugin_dir(app, *folder_name);
  if (!target) return unexpected(target.error());
  // The installed folder is cleared before the copy, so files from the previous version are not
  // kept next to the new ones.
  if (auto removed = remove_tree(*target); !removed) {
    return unexpected("failed to replace " + path_text(*target) + ": " + removed.error());
  }
  if (auto copied = copy_dir_recursive(plugin_folder, *target); !copied)
    return unexpected(copied.error());
  strip_official_flag(*target);
  return PluginInstallResult{*folder_name, signature.has_value()};
}

}  // namespace

Result<PluginInstallResult> install_plugin_package(const AppHandle& app, const std::string& bytes,
                                                   const std::optional<std::string>& signature) {
  const auto& data_dir = app.app_data_dir();
  if (!data_dir) return unexpected("failed to resolve app data dir: " + data_dir.error());
  const fs::path cache = *data_dir / "plugin-cache";
  std::error_code error;
  fs::create_directories(cache, error);
  if (error) return unexpected("failed to create " + path_text(cache) + ": " + error.message());
  // A uuid gives each install its own staging folder, so two installs never share files.
  const fs::path staging = cache / ("install-" + uuid_v4());
  if (::mkdir(staging.c_str(), 0700) != 0) {
    return unexpected("failed to create " + path_text(staging) + ": " + os_error_text(errno));
  }
  auto result = install_staged(app, staging, bytes, signature);
  // Removal errors land in error and are ignored; the install's result is returned either way.
  fs::remove_all(staging, error);
  return result;
}

asio::awaitable<Result<Json>> plugin_install_from_bytes(AppHandle& app,
                                                        std::vector<std::uint8_t> data,
                                                        std::optional<std::string> sig) {
  // The closure owns its own copy of the bytes and the moved signature while it runs on the pool.
  // app is captured by reference, so it must stay alive until the awaited call finishes.
  auto install = [&app, bytes = std::string(data.begin(), data.end()),
                  sig = std::move(sig)]() -> Result<Json> {
    auto installed = install_plugin_package(app, bytes, sig);
    if (!installed) return unexpected(installed.error());
    Json result = Json::object();
    result["id"] = installed->id;
    result["signed"] = installed->signed_package;
    return result;
  };
  co_return co_await app::on_blocking_pool("plugin.spawn_blocking_failed", std::move(install));
}

}  // namespace ombrel::plugins
