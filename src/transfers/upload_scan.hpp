#pragma once

// The local side of a folder upload, read before anything is asked of the server: every
// regular file with its identity and remote path, every folder in visit order, and the
// folders that could not be listed.

#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "transfers/transfer_entry.hpp"

namespace ombrel::transfers {

struct UploadFileRecord {
  std::string local_path;
  std::string remote_path;
  SourceIdentity source;
};

struct UploadScan {
  std::vector<UploadFileRecord> files;
  std::vector<std::string> remote_folders;  // the remote root first
  std::vector<PathResult> failures;
};

// Depth first, links handled by the entry's symbolic-link policy; partial files, fifos,
// sockets and devices are left out. Blocking: run it on the blocking pool.
Expected<UploadScan, AppError> scan_upload_tree(TransferEntry& entry, const std::string& local_root,
                                                const std::string& remote_root);

// "<folder>/<name>" without doubling a "/" the folder already ends in.
std::string join_local(const std::string& folder, const std::string& name);

}  // namespace ombrel::transfers
