#pragma once

#include <cstddef>

namespace ombrel::transfers {

// What a copy moves per read or write, on either side, in transfers and file operations alike.
inline constexpr std::size_t kCopyChunk = 65'536;

}  // namespace ombrel::transfers
