/*
 * Serves the editor's local files with plain POSIX calls. Reads go through read_limited, which
 * checks the size by stat before a bounded read of a regular file, and then either validate UTF-8
 * or encode Base64. A save writes a fresh temporary in the target's folder, fsyncs it, renames it
 * over the target and fsyncs the folder. Stat builds a revision string from size and modification
 * time, so a change shows as a different string.
 */
#include "files/editor_files.hpp"

#include <cerrno>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base64.hpp"
#include "base/file_read.hpp"
#include "base/lossy_utf8.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "files/create_dir_all.hpp"

namespace ombrel::files {
namespace {

// How many random names create_temporary tries before it gives up with EEXIST; any other open
// error stops it at once.
constexpr int kTemporaryNameAttempts = 16;

// How a UTF-8 decoder names the first bad sequence: "invalid utf-8 sequence of <n> bytes
// from index <i>", or "incomplete utf-8 byte sequence from index <i>" when the text ends
// inside a sequence. `text` is known to be invalid.
std::string utf8_error_text(std::string_view text) {
  // Steps over valid sequences and returns at the first bad one. Example: "a\xE2\x82" passes "a",
  // takes E2 as a 3-byte lead, accepts 82, then runs out of text with good = 2, which gives
  // "incomplete utf-8 byte sequence from index 1".
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // A lead byte outside every range (0x80 to 0xC1, or 0xF5 and up) leaves length 0, so good
    // stays 0 and the report counts 1 byte. The narrowed low and high bounds apply only to the
    // first continuation byte, and they shut out overlong forms, surrogates and values past
    // U+10FFFF.
    std::size_t good = length == 0 ? 0 : 1;
    while (good > 0 && good < length && i + good < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + good]);
      if (next < (good == 1 ? low : 0x80) || next > (good == 1 ? high : 0xBF)) break;
      ++good;
    }
    if (length != 0 && good == length) {
      i += length;
      continue;
    }
    const std::string index = std::to_string(i);
    // Only a sequence cut off by the end of the text is incomplete; "\xC3(" stops at "(" with good
    // = 1 and is reported as invalid, 1 byte from index 0.
    if (length != 0 && i + good == text.size()) {
      return "incomplete utf-8 byte sequence from index " + index;
    }
    return "invalid utf-8 sequence of " + std::to_string(good == 0 ? 1 : good) +
           " bytes from index " + index;
  }
  return "invalid utf-8";
}

// The stat (links followed) names the failure of a path that cannot be examined; the read
// itself takes only a regular file, without blocking on a FIFO and never past the limit,
// because these reads run on the thread that answers every later command.
Result<std::string> read_limited(const std::string& path, std::uint64_t max_bytes,
                                 const char* too_large_for) {
  const auto too_large = [&](std::uint64_t size) {
    return unexpected("file too large for " + std::string(too_large_for) + ": " +
                      std::to_string(size) + " bytes (limit " + std::to_string(max_bytes) + ")");
  };
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return unexpected("stat " + path + " failed: " + os_error_text(errno));
  }
  // An oversized file is refused before any byte is read. read_regular_file gets the same limit,
  // and its kTooLarge answer gives the same message with the size it saw.
  if (static_cast<std::uint64_t>(status.st_size) > max_bytes) {
    return too_large(static_cast<std::uint64_t>(status.st_size));
  }
  auto content = read_regular_file(path, max_bytes);
  if (content) return std::move(*content);
  const BoundedReadFailure& failure = content.error();
  if (failure.error == FileRefusal::kTooLarge) return too_large(failure.size);
  return unexpected("read " + path + " failed: " + file_error_text(failure.error));
}

std::string random_suffix() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  // sizeof counts the terminating NUL, so the last index is 61 and each of the 62 letters and
  // digits can be picked.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix.push_back(kAlphabet[pick(engine)]);
  return suffix;
}

// Creates ".tmp<random>" in `folder` exclusively with mode 0600, whatever the umask.
Result<std::pair<UniqueFd, std::string>> create_temporary(const std::string& folder) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string name = (std::filesystem::path(folder) / (".tmp" + random_suffix())).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);
      return std::pair{UniqueFd(fd), name};
    }
    if (errno != EEXIST) {
      return unexpected(os_error_text(errno) + " at path \"" + name + "\"");
    }
  }
  return unexpected(os_error_text(EEXIST));
}

// Goes on after short writes and retries on EINTR, then fsyncs; the answer is 0 or the errno of
// the call that failed.
int write_and_sync(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Best effort: a folder that cannot be opened or flushed is ignored, because the rename has
// already taken place; flushing the folder is what makes the new name durable.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  UniqueFd owned(fd);
  ::fsync(fd);
}

}  // namespace

Result<std::string> editor_temp_dir(AppHandle& app) {
  const auto& data = app.app_data_dir();
  if (!data) return unexpected("resolve app_local_data_dir failed: " + data.error());
  const std::string folder = (*data / "editor-scratch").string();
  if (auto made = create_dir_all(folder); !made) {
    return unexpected("create " + folder + " failed: " + os_error_text(made.error()));
  }
  // The folder is decoded lossily, so a data path that is not UTF-8 comes back with U+FFFD in
  // place of its bad bytes.
  return decode_utf8_lossy(folder);
}

Result<std::string> editor_local_read_text(std::string path, std::uint64_t max_bytes) {
  auto content = read_limited(path, max_bytes, "built-in editor");
  if (!content) return content;
  if (!is_valid_utf8(*content)) {
    return unexpected(path + " is not valid UTF-8 text: " + utf8_error_text(*content));
  }
  return content;
}

Result<std::string> editor_local_read_bytes(std::string path, std::uint64_t max_bytes) {
  auto content = read_limited(path, max_bytes, "preview");
  if (!content) return content;
  return base64_encode(*content);
}

Result<void> editor_local_write_text(std::string path, std::string content) {
  // A relative single name has an empty parent and is refused, because the temporary must sit in
  // the target's folder for the rename to replace the target in one step.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) return unexpected(std::string("scratch file has no parent"));
  auto temporary = create_temporary(folder);
  if (!temporary) return unexpected(std::move(temporary).error());
  auto& [fd, name] = *temporary;
  if (const int error = write_and_sync(fd.get(), content); error != 0) {
    ::unlink(name.c_str());
    return unexpected("write " + path + " failed: " + os_error_text(error));
  }
  // The descriptor is closed before the rename. If the rename fails, the temporary is unlinked and
  // the target keeps its old content.
  fd.reset();
  if (::rename(name.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    return unexpected("save " + path + " failed: " + os_error_text(error));
  }
  sync_folder(folder);
  return {};
}

Result<Json> editor_local_stat(std::string path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return unexpected("stat " + path + " failed: " + os_error_text(errno));
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // A modification time before 1970 gives nanos 0 and modified null. Example: size 12 and mtime
  // 1.5 s give revision "12:1500000000".
  const bool known_time = status.st_mtim.tv_sec >= 0;
  const std::uint64_t nanos =
      known_time ? static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1'000'000'000ULL +
                       static_cast<std::uint64_t>(status.st_mtim.tv_nsec)
                 : 0;
  Json stat = Json::object();
  stat["revision"] = std::to_string(size) + ":" + std::to_string(nanos);
  stat["size"] = size;
  stat["modified"] =
      known_time ? Json(static_cast<std::uint64_t>(status.st_mtim.tv_sec)) : Json(nullptr);
  // stat follows links, so a link to a folder reports isDir true along with the target's size.
  stat["isDir"] = S_ISDIR(status.st_mode);
  return stat;
}

Result<void> editor_local_remove(std::string path) {
  // unlink removes no folders, so a folder here fails with its errno; only ENOENT counts as
  // success.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return unexpected("remove " + path + " failed: " + os_error_text(errno));
  }
  return {};
}

}  // namespace ombrel::files
