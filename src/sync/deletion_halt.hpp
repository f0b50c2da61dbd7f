#pragma once

// When a sync would delete most of what one side holds, it stops and asks: an emptied or
// unmounted source folder looks exactly like a user who deleted everything, and only the
// user can tell the two apart. Pure: counts in, a decision and the halt's text out.

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel::sync {

// Files a sync would delete on one side, and the files of that side it knows.
struct DeletionCount {
  std::uint64_t files = 0;
  std::uint64_t known = 0;
};

// More than one file, and more than half of the known ones.
bool is_mass_deletion(const DeletionCount& count);

// The user's answer covers a halt when it names at least as many files as would go: what
// they agreed to after seeing N must not become N + K by the time the sync runs.
bool deletion_confirmed(const std::optional<std::uint64_t>& confirmed, const DeletionCount& count);

// "sync halted: would delete N of M files on the remote side; nothing was deleted".
std::string mass_deletion_halt(const DeletionCount& count, bool remote_side);
// The same after "sync halted: local root is empty; " (the source side of a deletion on the
// remote side is local, and the reverse).
std::string emptied_root_halt(const DeletionCount& count, bool remote_side);

}  // namespace ombrel::sync
