#pragma once

// Which mode bits travel with a copy: the nine permission bits and nothing more. A set-uid,
// set-gid or sticky bit taken over from a server, an archive or a file someone else owns
// would let whoever made the source plant a program that runs as us, as root when we are
// root. Setting those bits stays possible as the user's own chmod, which is not a copy.

#include <cstdint>

namespace ombrel::files {

inline constexpr std::uint32_t kCopiedPermissionBits = 0777;

}  // namespace ombrel::files
