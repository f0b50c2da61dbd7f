/*
 * Builds a size and modification-time fingerprint of a local file from its stat result and
 * compares two of them; a resume uses that comparison to drop its offset when the recorded source
 * no longer matches.
 */
#include "transfers/source_identity.hpp"

#include <cstdint>
#include <limits>

namespace ombrel::transfers {

SourceIdentity source_identity_of(const struct stat& status) {
  SourceIdentity identity;
  identity.size = static_cast<std::uint64_t>(status.st_size);
  const auto seconds = status.st_mtim.tv_sec;
  const auto nanos = status.st_mtim.tv_nsec;
  // A negative time leaves both time fields empty but keeps the size.
  if (seconds < 0 || nanos < 0) return identity;
  const auto whole = static_cast<std::uint64_t>(seconds);
  identity.mtime = whole;
  constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
  const auto part = static_cast<std::uint64_t>(nanos);
  // Overflow guard: whole * 1e9 + part must fit in 64 bits; past that only the seconds are kept.
  if (whole <= (std::numeric_limits<std::uint64_t>::max() - part) / kNanosPerSecond) {
    identity.mtime_nanos = whole * kNanosPerSecond + part;
  }
  return identity;
}

bool source_unchanged(const SourceIdentity& recorded, const SourceIdentity& current) {
  if (recorded.size != current.size) return false;
  if (recorded.mtime_nanos && current.mtime_nanos) {
    return *recorded.mtime_nanos == *current.mtime_nanos;
  }
  if (recorded.mtime && current.mtime) return *recorded.mtime == *current.mtime;
  return true;
}

std::uint64_t resume_offset_for_source(TransferEntry& entry, const SourceIdentity& current,
                                       std::uint64_t offset) {
  entry.spec().with([&](std::optional<TransferSpec>& spec) {
    if (!spec) return;
    if (spec->source && !source_unchanged(*spec->source, current)) offset = 0;
    // The current identity is stored even when the offset was kept, so the next resume compares
    // against this run's file.
    spec->source = current;
  });
  return offset;
}

}  // namespace ombrel::transfers
