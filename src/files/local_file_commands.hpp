#pragma once

// The local file commands of the file manager: listing, walking, creating, renaming,
// copying, writing and deleting on the local file system. Each works on the calling path,
// keeps no state and answers once; paths are used exactly as received.

#include <cstddef>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"

namespace ombrel::files {

Result<std::string> fs_home();
Result<Json> fs_list(std::string path);
Result<Json> fs_drives();
Result<std::string> fs_default_download_dir();
Result<void> fs_mkdir(std::string path);
Result<void> fs_rename(std::string old_path, std::string new_path);
// Refuses any spelling of the file-system root before removing anything.
Result<void> fs_delete(std::string path);
Result<void> fs_ensure_dir(std::string path);
// The same file under two spellings (a//b, a link, a hard link) is refused with the
// same-path message instead of being truncated.
Result<void> fs_copy_file(std::string src, std::string dest);
Result<void> fs_write_text(std::string path, std::string content);
// Never fails; 8 levels below the root when `max_depth` is absent.
Result<Json> fs_walk(std::string root, std::optional<MachineSize> max_depth);

}  // namespace ombrel::files
