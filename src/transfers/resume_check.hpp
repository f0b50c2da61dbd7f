#pragma once

// Whether a partial may be resumed: its bytes are compared with the source's over its first
// 64 KiB and over the 64 KiB before the resume point. A crash leaves its damage at the end of
// what was written (a tail the file system zeroed or never stored), which a look at the first
// bytes alone would miss and commit as a good copy. Each stretch is read one READ at a time:
// it is far less than a read-ahead window would ask the server for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::transfers {

struct ByteRange {
  std::uint64_t offset = 0;
  std::size_t length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The stretches compared for a resume at `resume_offset`, in file order, without overlap,
// all below the offset; none for 0.
std::vector<ByteRange> resume_check_ranges(std::uint64_t resume_offset);

// A read that failed on one side, with the side's error text.
struct ResumeReadError {
  bool remote = false;
  std::string text;
};

// Whether the open remote file `handle` and the local file `local_fd` hold the same bytes over
// every stretch of `resume_check_ranges`; a side that ends early differs. The local file is
// read with pread, so its position stays where it was.
asio::awaitable<Expected<bool, ResumeReadError>> resume_ranges_match(sftp::SftpClient& client,
                                                                     std::string handle,
                                                                     int local_fd,
                                                                     std::uint64_t resume_offset);

}  // namespace ombrel::transfers
