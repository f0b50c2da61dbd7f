#pragma once

// inotify's event records read without I/O: a header of four 32-bit fields in host order
// (watch descriptor, mask, cookie, name length) and a NUL-padded name. The kernel hands
// out whole records only; a read that ends inside one is malformed and reported as such.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::sync {

struct InotifyEvent {
  std::int32_t watch = 0;
  std::uint32_t mask = 0;
  std::uint32_t cookie = 0;
  std::string name;  // up to the first NUL; empty for events of the watched folder itself
};

struct InotifyRead {
  std::vector<InotifyEvent> events;
  bool truncated = false;  // bytes were left that do not make a whole record
};

InotifyRead decode_inotify_events(std::string_view bytes);

}  // namespace ombrel::sync
