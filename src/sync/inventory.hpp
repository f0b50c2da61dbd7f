#pragma once

// What one scan saw below a root: relative path ("/"-joined, no leading "/") → identity,
// in byte-wise path order.

#include <map>
#include <string>

#include "transfers/transfer_records.hpp"

namespace ombrel::sync {

using Identity = transfers::Identity;
using PathResult = transfers::PathResult;
using Inventory = std::map<std::string, Identity>;

// The text before the last "/", or empty for a top-level path.
inline std::string_view parent_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace ombrel::sync
