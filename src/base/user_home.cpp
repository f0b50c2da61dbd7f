/*
 * Finds the current user's home from HOME, or else from the user database by uid, and expands a
 * leading tilde in paths with that home or another user's database entry. Both database lookups go
 * through database_home with the reentrant calls, and a home is accepted only when it starts with
 * a slash.
 */
#include "base/user_home.hpp"

#include <cstdlib>
#include <optional>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace ombrel {
namespace {

// The home folder of a user database entry, looked up with the reentrant call `lookup`
// (getpwnam_r or getpwuid_r bound to its key): other threads may read the database too.
template <class Lookup>
std::optional<std::string> database_home(Lookup lookup) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may report no limit as -1, and 16384 bytes is then used as the buffer size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A nonzero status, a missing entry, a null home or a relative home all count as no home.
  if (lookup(&entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

Result<std::filesystem::path> user_home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home);
  }
  auto home = database_home([uid = ::getuid()](passwd* entry, char* buffer, std::size_t size,
                                               passwd** found) {
    return ::getpwuid_r(uid, entry, buffer, size, found);
  });
  if (home) return std::filesystem::path(*home);
  return unexpected(std::string("no home directory: HOME is not an absolute path"));
}

std::string expand_user_home(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  const std::size_t slash = path.find('/');
  // For "~bob/x" the slash is at 4, so user is "bob" and rest is "/x"; for a bare "~" both are
  // empty.
  const std::string_view user = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  std::optional<std::string> home;
  if (user.empty()) {
    if (auto own = user_home_directory()) home = own->string();
  } else {
    home = database_home([name = std::string(user)](passwd* entry, char* buffer,
                                                    std::size_t size, passwd** found) {
      return ::getpwnam_r(name.c_str(), entry, buffer, size, found);
    });
  }
  // An unknown user or an unknown home leaves the text untouched, tilde included.
  if (!home) return std::string(path);
  // "/" as the home must not turn "~/x" into "//x".
  if (!rest.empty() && home->ends_with('/')) home->pop_back();
  return *home + std::string(rest);
}

}  // namespace ombrel
