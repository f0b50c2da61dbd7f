#pragma once

// What one directory read may take in. The server alone decides how many names a folder
// has and how long they are, and one that never answers end of file would fill memory
// reply after reply: the read fails once a folder passes either limit. Both sit far above
// real folders (the largest in everyday use hold some tens of thousands of entries; a
// name is rarely longer than a hundred bytes) and are client settings, so that tests reach
// them with a short listing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sftp/sftp_packets.hpp"

namespace ombrel::sftp {

struct ListingLimits {
  std::size_t entries = 500'000;
  std::uint64_t name_bytes = std::uint64_t{64} << 20;
};

// The names of one directory read counted against the limits, every name the server sent
// ("." and ".." too): what is counted is what was taken in.
class ListingTally {
 public:
  explicit ListingTally(ListingLimits limits) : limits_(limits) {}

  // Counts one reply's names: "Limit exceeded: ..." once the folder passed a limit.
  std::optional<std::string> add(const std::vector<NameEntry>& names);

 private:
  ListingLimits limits_;
  std::size_t entries_ = 0;
  std::uint64_t name_bytes_ = 0;
};

}  // namespace ombrel::sftp
