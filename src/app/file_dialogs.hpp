#pragma once

// The file dialog service: the desktop's own dialogs for choosing a folder, an existing file
// or a path to save to. The desktop layer registers its service at start-up; a process
// without a window (the headless driver) has none, and a dialog asked of it never answers.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::app {

enum class FileDialogKind { kPickFolder, kPickFile, kSavePath };

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> patterns;

  bool operator==(const FileDialogFilter&) const = default;
};

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::kPickFile;
  // The suggested file name of a save dialog; empty suggests none.
  std::string file_name;
  std::vector<FileDialogFilter> filters;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen path, or nothing when the user dismissed the dialog.
  using Done = std::function<void(std::optional<std::string>)>;
  // Called on the main thread. Shows the dialog without waiting for it and calls `done` at
  // most once; a service that cannot show it drops `done` uncalled.
  virtual void show(FileDialogRequest request, Done done) = 0;
};

// The process-wide dialog service, or null while none is registered.
std::shared_ptr<FileDialogs> current_file_dialogs();
// Replaces the registered service; null removes it.
void register_file_dialogs(std::shared_ptr<FileDialogs> dialogs);

}  // namespace ombrel::app
