/*
 * Decides from file counts whether a sync's deletions need the user's confirmation, and builds the
 * two halt messages around one shared counted tail.
 */
#include "sync/deletion_halt.hpp"

namespace ombrel::sync {
namespace {

std::string counted(const DeletionCount& count, bool remote_side) {
  return "would delete " + std::to_string(count.files) + " of " + std::to_string(count.known) +
         " files on the " + (remote_side ? "remote" : "local") + " side; nothing was deleted";
}

}  // namespace

// Examples: 3 of 5 halts (3 > 2), 2 of 4 does not (2 > 2 fails), and 1 of 1 never halts.
bool is_mass_deletion(const DeletionCount& count) {
  // 2N > M without the doubling's overflow.
  return count.files > 1 && count.files > count.known / 2;
}

bool deletion_confirmed(const std::optional<std::uint64_t>& confirmed, const DeletionCount& count) {
  // No answer never confirms; an answer of 5 does not cover 7 deletions.
  return confirmed && *confirmed >= count.files;
}

std::string mass_deletion_halt(const DeletionCount& count, bool remote_side) {
  return "sync halted: " + counted(count, remote_side);
}

std::string emptied_root_halt(const DeletionCount& count, bool remote_side) {
  // The emptied root named is the side opposite the deletions.
  return std::string("sync halted: ") + (remote_side ? "local" : "remote") + " root is empty; " +
         counted(count, remote_side);
}

}  // namespace ombrel::sync
