#pragma once

// What a worker remembers of a source file to tell, on a later run, whether the bytes it
// already copied still belong to the same content.

#include <optional>

#include <sys/stat.h>

#include "transfers/transfer_entry.hpp"
#include "transfers/transfer_records.hpp"

namespace ombrel::transfers {

// Size and modification time; a time before 1970 (or past 64 bits of nanoseconds) is absent.
SourceIdentity source_identity_of(const struct stat& status);

// Sizes first, then nanoseconds when both sides have them, then seconds; a time missing on
// either side cannot tell a change.
bool source_unchanged(const SourceIdentity& recorded, const SourceIdentity& current);

// The recorded identity decides whether a resume may trust its partial at all (a changed
// source starts over from 0); the current one replaces it either way.
std::uint64_t resume_offset_for_source(TransferEntry& entry, const SourceIdentity& current,
                                       std::uint64_t offset);

}  // namespace ombrel::transfers
