/*
 * Carries out remote deletes, renames, permission changes and copies over one SFTP client. The
 * tree walks use an explicit stack of paths instead of recursion. They list folders only through
 * reads that drop names is_plain_file_name rejects, and they check for cancellation before each
 * entry. Rename and copy share check_target, which refuses a target that exists or lies inside the
 * source, both as written and after REALPATH. A copy takes a scheduler slot for each file, paces
 * every chunk, and removes a target file whose copy failed.
 */
#include "transfers/remote_file_operations.hpp"

#include <optional>
#include <utility>

#include "sftp/remote_file_io.hpp"
#include "sftp/sftp_requests.hpp"
#include "transfers/file_download.hpp"
#include "transfers/local_file_operations.hpp"
#include "transfers/remote_paths.hpp"

namespace ombrel::transfers {
namespace {

bool is_regular(const sftp::Attributes& attributes) {
  return attributes.is_type(sftp::kTypeRegular);
}

// The paths of a folder's entries whose names are plain, in listing order.
asio::awaitable<Result<std::vector<std::string>>> entry_paths(sftp::SftpClient& client,
                                                              const std::string& folder,
                                                              const ssh::CancelFlag& cancel) {
  // Once `cancel` is set, the listing stops with kOperationCancelled.
  const sftp::ListingStop listing_stop = sftp::stop_on_cancel(cancel, kOperationCancelled);
  auto names = co_await sftp::read_whole_remote_dir(client, folder, listing_stop);
  if (!names) co_return unexpected(std::move(names).error());
  std::vector<std::string> paths;
  for (const sftp::NameEntry& name : *names) {
    if (is_plain_file_name(name.filename)) paths.push_back(join_remote_path(folder, name.filename));
  }
  co_return paths;
}

// Whether anything is at `path` (LSTAT; "No such file" means nothing).
asio::awaitable<Result<bool>> remote_entry_exists(sftp::SftpClient& client,
                                                  const std::string& path) {
  auto attributes = co_await sftp::remote_lstat(client, path);
  if (attributes) co_return true;
  // Only an error starting with "No such file" means the path is absent. Any other error, such as
  // a permission failure, fails the check with the path prefixed.
  if (attributes.error().starts_with("No such file")) co_return false;
  co_return unexpected("stat " + path + ": " + attributes.error());
}

// Steps shared by the rename and the copy: the target is free and lies outside the source.
asio::awaitable<Result<void>> check_target(sftp::SftpClient& client, const std::string& source,
                                           const std::string& target, bool parent_first) {
  // The lexical check runs first, so a target such as /a/b for source /a is refused without any
  // request.
  if (is_same_or_inside(target, source)) {
    co_return unexpected(std::string("destination is inside source"));
  }
  auto existing = co_await remote_entry_exists(client, target);
  if (!existing) co_return unexpected(std::move(existing).error());
  // An existing target is refused, so neither rename nor copy ever overwrites.
  if (*existing) co_return unexpected(std::string("destination already exists"));
  // The order of the two REALPATHs differs between rename and copy only in which failure
  // is reported when both fail.
  const std::string parent = remote_parent(target);
  // The target's parent is resolved rather than the target itself, which does not exist yet.
  const std::string& first = parent_first ? parent : source;
  const std::string& second = parent_first ? source : parent;
  auto first_real = co_await sftp::remote_realpath(client, first);
  if (!first_real) co_return unexpected(std::move(first_real).error());
  auto second_real = co_await sftp::remote_realpath(client, second);
  if (!second_real) co_return unexpected(std::move(second_real).error());
  const std::string& parent_real = parent_first ? *first_real : *second_real;
  const std::string& source_real = parent_first ? *second_real : *first_real;
  // Catches a target whose parent only resolves inside the source, for example through a link or
  // "..", which the lexical check above cannot see.
  if (is_same_or_inside(parent_real, source_real)) {
    co_return unexpected(std::string("destination is inside source"));
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> copy_bytes(sftp::RemoteFileReader& reader,
                                         sftp::RemoteFileWriter& writer,
                                         const ssh::CancelFlag& cancel, CopyGates& gates) {
  // Cancellation is checked before each read. An empty chunk marks the end of the source, so the
  // writer is closed and its result returned.
  for (;;) {
    if (cancel.stop_requested()) co_return operation_cancelled();
    auto chunk = co_await reader.read(kCopyChunk);
    if (!chunk) co_return unexpected(std::move(chunk).error());
    if (chunk->empty()) co_return co_await writer.close();
    // Pacing comes before the write, so a chunk the pacer refuses is never written.
    if (auto paced = co_await gates.scheduler.pace(gates.entry, chunk->size()); !paced) {
      co_return paced;
    }
    if (auto written = co_await writer.write(*chunk); !written) co_return written;
  }
}

asio::awaitable<Result<void>> copy_remote_file(const std::shared_ptr<sftp::SftpClient>& client,
                                               const std::string& source, const std::string& target,
                                               const sftp::Attributes& start,
                                               const ssh::CancelFlag& cancel, CopyGates& gates) {
  // There is no co_return between here and release, so a slot that was acquired is released on
  // every outcome.
  auto slot = co_await gates.scheduler.acquire(gates.entry, target, true);
  if (!slot) co_return unexpected(std::move(slot).error());
  Result<void> outcome;
  auto in = co_await sftp::open_remote_file(*client, source, sftp::kOpenRead);
  if (!in) {
    outcome = unexpected(std::move(in).error());
  } else {
    sftp::RemoteFileReader reader(client, *in);
    // Exclusive create makes the open fail if something appeared at the target after check_target
    // looked, instead of overwriting it.
    const std::uint32_t flags = sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive;
    auto out = co_await sftp::open_remote_file(*client, target, flags);
    if (!out) {
      outcome = unexpected(target + ": " + out.error());
    } else {
      sftp::RemoteFileWriter writer(client, *out);
      outcome = co_await copy_bytes(reader, writer, cancel, gates);
      // source_changed_check is given the attributes lstat returned before the copy. A failure
      // there is handled like a failed copy.
      if (outcome) outcome = co_await source_changed_check(*client, source, start);
      if (!outcome) {
        // Errors from the close and the remove are dropped, so the caller gets the copy's own
        // failure and not these.
        static_cast<void>(co_await writer.close());
        static_cast<void>(co_await sftp::remote_remove(*client, target));
      }
    }
    // The reader is closed whether or not the copy succeeded.
    static_cast<void>(co_await reader.close());
  }
  gates.scheduler.release(*slot);
  co_return outcome;
}

}  // namespace

asio::awaitable<Result<void>> delete_remote_tree(sftp::SftpClient& client, std::string path,
                                                 const ssh::CancelFlag& cancel) {
  // Each stack entry pairs a path with whether its folder was already listed. A folder goes back
  // on the stack as listed, below its entries, so it is removed only once they are gone. For
  // example, /d holding a and b: b is removed, then a, then /d is rmdir'd.
  std::vector<std::pair<std::string, bool>> stack{{std::move(path), false}};
  while (!stack.empty()) {
    auto [current, expanded] = std::move(stack.back());
    stack.pop_back();
    if (cancel.stop_requested()) co_return operation_cancelled();
    auto attributes = co_await sftp::remote_lstat(client, current);
    if (!attributes) co_return unexpected(std::move(attributes).error());
    // Under lstat a link to a folder is not a directory, so the link itself is removed and never
    // followed.
    if (!attributes->is_type(sftp::kTypeDirectory)) {
      if (auto removed = co_await sftp::remote_remove(client, current); !removed) co_return removed;
      continue;
    }
    // The second visit lstats the folder again before the rmdir.
    if (expanded) {
      if (auto removed = co_await sftp::remote_rmdir(client, current); !removed) co_return removed;
      continue;
    }
    stack.emplace_back(current, true);
    auto entries = co_await entry_paths(client, current, cancel);
    if (!entries) co_return unexpected(std::move(entries).error());
    for (std::string& entry : *entries) stack.emplace_back(std::move(entry), false);
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> rename_remote_entry(sftp::SftpClient& client, std::string source,
                                                  std::string target) {
  if (auto checked = co_await check_target(client, source, target, true); !checked) {
    co_return checked;
  }
  co_return co_await sftp::remote_rename(client, source, target);
}

asio::awaitable<Result<void>> chmod_remote_tree(sftp::SftpClient& client, std::string path,
                                                std::uint32_t mode, bool recursive,
                                                const ssh::CancelFlag& cancel,
                                                std::vector<PathResult>& children) {
  auto record = [&children](const std::string& entry, const char* outcome, std::string message) {
    children.push_back(PathResult{entry, std::nullopt, outcome, std::move(message)});
  };
  std::vector<std::pair<std::string, bool>> stack{{std::move(path), false}};
  while (!stack.empty()) {
    auto [current, expanded] = std::move(stack.back());
    stack.pop_back();
    // A cancelled walk returns cancellation instead of path results, although `children` keeps the
    // records made so far.
    if (cancel.stop_requested()) co_return operation_cancelled();
    auto attributes = co_await sftp::remote_lstat(client, current);
    if (!attributes) {
      // A failed lstat is recorded, and the walk goes on with the next entry instead of stopping.
      record(current, "failed", attributes.error());
      continue;
    }
    if (attributes->is_type(sftp::kTypeSymlink)) {
      record(current, "skipped", "symbolic links are not followed");
      continue;
    }
    // Without `recursive`, a folder falls straight through to setstat. With it, the folder is
    // pushed back as listed below its entries, so its mode is set after theirs.
    if (recursive && !expanded && attributes->is_type(sftp::kTypeDirectory)) {
      stack.emplace_back(current, true);
      auto entries = co_await entry_paths(client, current, cancel);
      if (!entries) {
        // A listing cut short by cancellation ends the walk; any other listing error is recorded
        // against the folder.
        if (cancel.stop_requested()) co_return operation_cancelled();
        record(current, "failed", entries.error());
        continue;
      }
      for (std::string& entry : *entries) stack.emplace_back(std::move(entry), false);
      continue;
    }
    const auto only_mode = sftp::Attributes::only_permissions(mode);
    if (auto changed = co_await sftp::remote_setstat(client, current, only_mode); !changed) {
      record(current, "failed", changed.error());
    }
  }
  // Scans all of `children`, so any "failed" record fails the path, while skipped links do not.
  for (const PathResult& child : children) {
    if (child.outcome == "failed") {
      co_return unexpected(std::string("some permissions could not be changed; see path results"));
    }
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> copy_remote_tree(std::shared_ptr<sftp::SftpClient> client,
                                               std::string source, std::string target,
                                               const ssh::CancelFlag& cancel, CopyGates gates) {
  // parent_first is false here, so if both REALPATHs fail, the source's failure is the one
  // reported.
  if (auto checked = co_await check_target(*client, source, target, false); !checked) {
    co_return checked;
  }
  // Each stack entry pairs a source path with its target path.
  std::vector<std::pair<std::string, std::string>> stack{{std::move(source), std::move(target)}};
  while (!stack.empty()) {
    auto [from, to] = std::move(stack.back());
    stack.pop_back();
    if (cancel.stop_requested()) co_return operation_cancelled();
    auto attributes = co_await sftp::remote_lstat(*client, from);
    if (!attributes) co_return unexpected(std::move(attributes).error());
    if (attributes->is_type(sftp::kTypeSymlink)) {
      co_return unexpected("symbolic links are not followed: " + from);
    }
    if (attributes->is_type(sftp::kTypeDirectory)) {
      // The folder is made before its listing, so it exists before anything is copied into it. A
      // folder that already exists at `to` fails the copy.
      if (auto made = co_await sftp::remote_mkdir(*client, to); !made) {
        co_return unexpected(to + ": " + made.error());
      }
      const sftp::ListingStop listing_stop = sftp::stop_on_cancel(cancel, kOperationCancelled);
      auto entries = co_await sftp::read_whole_remote_dir(*client, from, listing_stop);
      if (!entries) co_return unexpected(std::move(entries).error());
      for (const sftp::NameEntry& name : *entries) {
        if (!is_plain_file_name(name.filename)) continue;
        // Entries are pushed in listing order and so popped in reverse order.
        stack.emplace_back(join_remote_path(from, name.filename),
                           join_remote_path(to, name.filename));
      }
    } else if (is_regular(*attributes)) {
      // CopyGates holds references, so every file uses the same scheduler and entry.
      auto copied = co_await copy_remote_file(client, from, to, *attributes, cancel, gates);
      // The first failure ends the copy. Only the failing file is removed; folders and files
      // already copied stay in place.
      if (!copied) co_return copied;
    } else {
      // Any type other than folder, regular file or link fails the whole copy.
      co_return unexpected("unsupported file type: " + from);
    }
  }
  co_return Result<void>{};
}

}  // namespace ombrel::transfers
