/*
 * Filesystem helpers for installed plugins: id checks, folder paths, manifest reading, and the
 * copy, rewrite, containment and removal steps that an install chains together. Copying walks a
 * tree with opendir and lstat, so links are never followed. Each regular file is streamed through
 * a 64 KiB buffer, opened with O_NOFOLLOW on both ends. Failures become text results built from
 * the path and the system error, except in strip_official_flag, which gives up without reporting.
 */
#include "plugins/plugin_store.hpp"

#include <cerrno>
#include <exception>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_read.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace ombrel::plugins {
namespace {

namespace fs = std::filesystem;

// Gives "<what> <path>: <system text>", with the errno turned into its message.
std::string failed(std::string_view what, const fs::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + os_error_text(error);
}

// The permission bits a copied file keeps: never set-user-id, set-group-id or sticky, which
// an archive extracted as root could otherwise carry into the plugins folder.
constexpr mode_t kCopiedModeBits = 0777;

Result<void> copy_regular_file(const fs::path& from, const fs::path& to, mode_t mode) {
  auto fail = [&](int error) {
    return unexpected("failed to copy " + from.string() + " -> " + to.string() + ": " +
                      os_error_text(error));
  };
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return fail(errno);
  // O_NOFOLLOW makes open fail when either path is a link. The new file starts at 0600 until the
  // fchmod after the copy sets its real bits.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return fail(errno);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    // A zero read is end of file; a negative one is retried only when interrupted.
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // write may put fewer bytes than asked, so the rest of the chunk is written again from offset
    // done.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      done += put;
    }
  }
  // The bits are set only after the content is written, so a source that is read-only is still
  // writable while it is copied. Example: 04755 & 0777 gives 0755.
  if (::fchmod(out.get(), mode & kCopiedModeBits) != 0) return fail(errno);
  return {};
}

}  // namespace

bool is_valid_plugin_id(std::string_view id) {
  // Only lower-case letters, digits and "-" pass, so an id is always a single path component: it
  // can hold no separator and no dot.
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

Result<fs::path> plugins_root(const AppHandle& app) {
  const auto& data = app.app_data_dir();
  if (!data) return unexpected("failed to resolve app data dir: " + data.error());
  return *data / "plugins";
}

Result<fs::path> plugin_dir(const AppHandle& app, std::string_view id) {
  if (!is_valid_plugin_id(id)) return unexpected("invalid plugin id: " + std::string(id));
  auto root = plugins_root(app);
  if (!root) return root;
  return *root / std::string(id);
}

Result<Json> read_plugin_manifest(const fs::path& folder) {
  const fs::path file = folder / "plugin.json";
  auto text = read_regular_file_limited(file, kMaxPluginManifestBytes);
  if (!text) return unexpected("failed to read " + file.string() + ": " + text.error());
  // Depth is checked on the raw text before parsing, so deep nesting is refused with its own
  // message and never reaches the parser.
  if (!json_depth_within(*text)) return unexpected("invalid plugin.json: nested too deeply");
  try {
    // The sorted JSON type orders the keys; converting keeps that order.
    return Json(nlohmann::json::parse(*text));
  } catch (const std::exception& error) {
    return unexpected("invalid plugin.json: " + std::string(error.what()));
  }
}

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return unexpected("failed to create " + target.string() + ": " + error.message());
  DIR* dir = ::opendir(source.c_str());
  if (dir == nullptr) return unexpected(failed("failed to read", source, errno));
  // closedir runs on every return, including the early failures inside the loop.
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const fs::path from = source / entry->d_name;
    const fs::path to = target / entry->d_name;
    struct stat info {};
    // lstat looks at the entry itself, so a link is neither a directory nor a regular file and
    // falls through both branches uncopied.
    if (::lstat(from.c_str(), &info) != 0) return unexpected(failed("failed to stat", from, errno));
    if (S_ISDIR(info.st_mode)) {
      if (auto copied = copy_dir_recursive(from, to); !copied) return copied;
    } else if (S_ISREG(info.st_mode)) {
      // st_mode also carries the file-type bits; copy_regular_file keeps only the permission bits
      // through kCopiedModeBits.
      if (auto copied = copy_regular_file(from, to, info.st_mode); !copied) return copied;
    }
  }
  return {};
}

void strip_official_flag(const fs::path& folder) {
  const fs::path file = folder / "plugin.json";
  auto text = read_regular_file_limited(file, kMaxPluginManifestBytes);
  // An unreadable or too deeply nested file is left exactly as it is.
  if (!text || !json_depth_within(*text)) return;
  // With exceptions off, bad text yields a discarded value instead of throwing, and is_object
  // rejects that value on the next line.
  nlohmann::json manifest = nlohmann::json::parse(*text, nullptr, false);
  if (!manifest.is_object() || !manifest.contains("official")) return;
  manifest.erase("official");
  const std::string rewritten = manifest.dump(2);
  // 0666 matters only when the file has to be created, and the umask then reduces it.
  UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out) return;
  for (std::size_t done = 0; done < rewritten.size();) {
    const ssize_t put = ::write(out.get(), rewritten.data() + done, rewritten.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A zero-byte write or any error other than EINTR ends the rewrite at that point.
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

bool path_is_within(const fs::path& inner, const fs::path& outer) {
  auto in = inner.begin();
  // Walks both paths in step, and every component of outer must equal inner's component at the
  // same place. Example: "/a/b" is within "/a", but "/ab" is not, since "ab" differs from "a".
  for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
    // A trailing separator shows up as an empty last component.
    if (out->empty() && std::next(out) == outer.end()) return true;
    if (in == inner.end() || *in != *out) return false;
  }
  return true;
}

Result<void> remove_tree(const fs::path& path) {
  std::error_code error;
  // With an error_code, remove_all reports a failure instead of throwing. A missing path removes
  // nothing and leaves error clear.
  fs::remove_all(path, error);
  if (error) return unexpected(error.message());
  return {};
}

}  // namespace ombrel::plugins
