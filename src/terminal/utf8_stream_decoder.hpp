#pragma once

// Turns a byte stream cut at arbitrary points into UTF-8 text: a character split over two
// reads comes out whole with the second read, and each maximal invalid subpart becomes one
// U+FFFD. One decoder per reader; not shared between threads.

#include <string>
#include <string_view>

namespace ombrel::terminal {

class Utf8StreamDecoder {
 public:
  // The text of the carried bytes followed by `bytes`; an incomplete sequence at the very
  // end is carried into the next call.
  std::string decode(std::string_view bytes);
  // What is still carried at the end of the stream (one U+FFFD for an incomplete
  // sequence), or empty text; empties the carry.
  std::string finish();

 private:
  char carry_[4] = {};
  std::size_t carried_ = 0;
};

// Lossy decoding of a complete buffer: one U+FFFD per maximal invalid subpart.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace ombrel::terminal
