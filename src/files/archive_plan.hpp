#pragma once

// Which archiver runs, with which arguments, for an extraction or a compression. No path
// can be read as an option: member names follow "--", and a relative archive or folder
// path beginning with "-" gets "./" in front (zip refuses "--" before the archive name,
// unzip takes no "--" at all, and tar reads "-" as standard input).

#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::files {

struct ArchiveInvocation {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> working_dir;
};

// The archive's last path component in ASCII lower case; empty when there is none or it is
// not UTF-8. The suffix tests read this.
std::string lowered_archive_name(const std::string& archive_path);

// Nothing when no suffix matches. The extracted files never keep the archive's owners or
// its set-uid, set-gid and sticky bits, even when we run as root.
std::optional<ArchiveInvocation> extraction_invocation(const std::string& archive_path,
                                                       const std::string& dest_dir);

// The source's last component as UTF-8, the folder it is in ("." when none) and the
// invocation for `format`; each failure is its archive.* text.
Result<ArchiveInvocation> compression_invocation(const std::string& src_path,
                                                 const std::string& archive_path,
                                                 const std::string& format);

// The argument `req` of local_compress. Unknown keys are skipped.
struct CompressRequest {
  static constexpr std::string_view kRecordName = "CompressRequest";
  std::string srcPath;
  std::string archivePath;
  std::string format;
  static Result<CompressRequest> from_json(const Json& value);
};

}  // namespace ombrel::files
