#pragma once

// A download keeps no more than the size the server announced for its source. The server
// alone decides what its reads return, and one that streams past that size would otherwise
// fill the local disk: the copy stops at the first read past it, before writing it, and
// asks the server again what the file is. A file that changed meanwhile (it grew) fails as
// any changed source does and keeps its partial, which holds the file's first bytes and no
// more than announced, for a resume. A file that still claims its old size while its reads
// go on belongs to a server that cannot be believed: the partial goes too, so that no later
// run takes its bytes for the whole file.

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "sftp/sftp_client.hpp"

namespace ombrel::transfers {

// Whether `count` bytes read at `position` go past `announced` (nothing: no bound).
inline bool passes_announced_size(std::optional<std::uint64_t> announced, std::uint64_t position,
                                  std::uint64_t count) {
  return announced && (position > *announced || count > *announced - position);
}

// The failure of a copy that read past `start`'s size, found by examining the source again:
// the source-change text (partial kept), or "remote file <path> is longer than the <size>
// bytes its size announced: partial removed, target untouched" after removing `partial`.
asio::awaitable<std::string> read_past_announced_size(sftp::SftpClient& client,
                                                      std::string remote_path,
                                                      sftp::Attributes start, std::string partial);

}  // namespace ombrel::transfers
