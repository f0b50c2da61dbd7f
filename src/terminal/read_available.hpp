#pragma once

// A reader thread's read: one blocking read, then more while the descriptor already holds
// more and the buffer has room for a whole step. A flood thus becomes a few large chunks
// instead of one per read the kernel hands over (a pseudo-terminal gives about 4 KiB each),
// and everything after the reader (backlog, events, the view) pays per chunk. It never waits
// for more to arrive.

#include <cstddef>

#include <sys/types.h>

namespace ombrel::terminal {

// The bytes read into buffer[0, capacity); 0 at the end; -1 with errno when the first read
// failed. A failure after the first read is left for the next call to report.
ssize_t read_available(int fd, char* buffer, std::size_t capacity, std::size_t step);

}  // namespace ombrel::terminal
