/*
 * Makes the scratch file with O_TMPFILE, and falls back to a named mkostemp file that is unlinked
 * at once.
 */
#include "base/anonymous_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace ombrel {

Expected<UniqueFd, std::error_code> create_anonymous_file(const std::filesystem::path& folder) {
  UniqueFd file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (file) return file;
  // Overlay and some network file systems refuse O_TMPFILE.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return unexpected(std::error_code(errno, std::generic_category()));
  std::string name = (folder / ".scratch-XXXXXX").string();
  file.reset(::mkostemp(name.data(), O_CLOEXEC));
  if (!file) return unexpected(std::error_code(errno, std::generic_category()));
  ::unlink(name.c_str());
  return file;
}

}  // namespace ombrel
