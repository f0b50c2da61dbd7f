/*
 * Tests read_available on a pipe. It reads in fixed steps while data is waiting and stops when the
 * buffer is full or the next step would not fit. It returns 0 once the writer is closed and the
 * data is drained.
 */
#include "terminal/read_available.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::terminal {
namespace {

struct Pipe {
  Pipe() {
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  }
  ~Pipe() {
    for (int fd : ends)
      if (fd >= 0) ::close(fd);
  }
  void put(std::size_t bytes) {
    const std::string text(bytes, 'x');
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_writer() {
    ::close(ends[1]);
    ends[1] = -1;
  }
  int ends[2] = {-1, -1};
};

TEST(ReadAvailable, TakesWhatIsAlreadyThereInStepsUpToTheBuffersRoom) {
  constexpr std::size_t kStep = 8192;
  struct Case {
    std::size_t waiting;
    std::size_t capacity;
    ssize_t expected;
  };
  for (const Case& c : {Case{100, 65'536, 100},          // less than one step
                        Case{40'000, 65'536, 40'000},    // several steps, all of it
                        Case{100'000, 65'536, 65'536},   // stops when the buffer is full
                        Case{100'000, 60'000, 57'344}}) {  // and before a step that would not fit
    Pipe pipe;
    pipe.put(c.waiting);
    std::vector<char> buffer(c.capacity);
    EXPECT_EQ(read_available(pipe.ends[0], buffer.data(), buffer.size(), kStep), c.expected)
        << c.waiting << " waiting, room for " << c.capacity;
  }
}

TEST(ReadAvailable, ReportsTheEndAfterTheLastBytes) {
  Pipe pipe;
  pipe.put(10);
  pipe.close_writer();
  std::vector<char> buffer(65'536);
  EXPECT_EQ(read_available(pipe.ends[0], buffer.data(), buffer.size(), 8192), 10);
  // The second call finds end of file and returns 0.
  EXPECT_EQ(read_available(pipe.ends[0], buffer.data(), buffer.size(), 8192), 0);
}

}  // namespace
}  // namespace ombrel::terminal
