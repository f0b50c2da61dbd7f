/*
 * Replaces the journal file durably and lends its write and sync helpers to the change log.
 * write_journal_file creates a temporary file exclusively in the journal's folder and streams
 * produce's pieces into it through write_all. It then syncs the file, renames it over the journal
 * and syncs the folder. Any failure before the rename succeeds unlinks the temporary.
 * failure_without_temporary_name strips the random part of the temporary's name from failure
 * texts.
 */
#include "transfers/journal_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace ombrel::transfers {
namespace {

constexpr std::string_view kTemporaryPrefix = ".tmp";
constexpr std::size_t kTemporarySuffixSize = 6;

bool is_suffix_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The generator is seeded once per thread, so writers on different threads share no state; each
// call yields six characters from the 62-character alphabet.
std::string random_suffix() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix;
  for (std::size_t i = 0; i < kTemporarySuffixSize; ++i) suffix += kAlphabet[pick(generator)];
  return suffix;
}

std::string at_path(int error_number, const std::filesystem::path& path) {
  return os_error_text(error_number) + " at path \"" + path.string() + "\"";
}

// The temporary file, created so that no other writer can own the same name.
Result<UniqueFd> create_temporary(const std::filesystem::path& folder,
                                  std::filesystem::path& name) {
  // O_EXCL makes the open fail with EEXIST when the name is taken, and a new name is then drawn;
  // any other error ends the attempt with the path in the text.
  while (true) {
    name = folder / (std::string(kTemporaryPrefix) + random_suffix());
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      UniqueFd owned(fd);
      // The umask may have narrowed it further; the journal is the user's alone either way.
      ::fchmod(fd, 0600);
      return owned;
    }
    if (errno != EEXIST) return unexpected(at_path(errno, name));
  }
}

}  // namespace

// For example, `X at path "/d/.tmpAb3xYz"` becomes `X at path "/d/.tmp"`; a match is cut only when
// exactly six letters or digits lie between ".tmp" and a closing quote.
std::string failure_without_temporary_name(std::string_view text) {
  // The name ends the quoted path of a failure: `at path "<folder>/.tmpXXXXXX"`.
  const std::string marker = "/" + std::string(kTemporaryPrefix);
  std::string out(text);
  for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
    const std::size_t suffix = at + marker.size();
    const std::size_t end = suffix + kTemporarySuffixSize;
    if (end >= out.size() || out[end] != '"') continue;
    if (!std::all_of(out.begin() + suffix, out.begin() + end, is_suffix_char)) continue;
    out.erase(suffix, kTemporarySuffixSize);
  }
  return out;
}

int sync_descriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int sync_descriptor_data(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A short write only advances the view, so the loop continues until every byte is written or an
// error other than EINTR stops it.
Result<void> write_all(int fd, std::string_view text, const std::filesystem::path& name) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return unexpected(at_path(errno, name));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Syncing the folder itself is what makes a newly created or renamed entry in it survive a crash;
// its failures carry no path.
Result<void> sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unexpected(os_error_text(errno));
  UniqueFd owned(fd);
  if (int error = sync_descriptor(fd); error != 0) return unexpected(os_error_text(error));
  return {};
}

Result<void> write_journal_file(const std::filesystem::path& path, std::string_view text) {
  return write_journal_file(path, [text](const JournalPieces& write) { return write(text); });
}

Result<void> write_journal_file(const std::filesystem::path& path,
                                const std::function<Result<void>(const JournalPieces&)>& produce,
                                UniqueFd* replaced) {
  const std::filesystem::path folder = path.parent_path();
  // A bare file name such as "transfers.json" has an empty parent and is refused here.
  if (folder.empty()) return unexpected(std::string("transfer journal has no parent"));
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) return unexpected(os_error_text(created.value()));

  std::filesystem::path temporary;
  auto file = create_temporary(folder, temporary);
  if (!file) return unexpected(std::move(file).error());
  const int fd = file->get();
  auto written =
      produce([fd, &temporary](std::string_view piece) { return write_all(fd, piece, temporary); });
  if (written) {
    // The data is synced before the rename, so the journal's name never points at a file whose
    // contents may still be lost.
    if (int error = sync_descriptor(file->get()); error != 0)
      written = unexpected(os_error_text(error));
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  // Opened before the rename, this descriptor still refers to the old file after its name is taken
  // over.
  if (replaced) replaced->reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return unexpected("failed to persist temporary file: " + os_error_text(error));
  }
  // The temporary's descriptor is closed only after the rename; the final folder sync makes the
  // new name durable.
  file->reset();
  return sync_folder(folder);
}

}  // namespace ombrel::transfers
