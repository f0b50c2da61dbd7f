/*
 * Splits a buffer read from an inotify descriptor into events, record by record. It stops with
 * truncated set at the first record that does not fit in what remains.
 */
#include "sync/local_watch/inotify_events.hpp"

#include <cstring>

namespace ombrel::sync {
namespace {

constexpr std::size_t kHeaderSize = 16;

std::uint32_t field(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // memcpy reads the field whatever the alignment of the record inside the buffer.
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

}  // namespace

InotifyRead decode_inotify_events(std::string_view bytes) {
  InotifyRead read;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    if (bytes.size() - offset < kHeaderSize) {
      read.truncated = true;
      break;
    }
    const std::uint32_t length = field(bytes, offset + 12);
    // The comparison subtracts the header from the remaining size first, so a huge length cannot
    // overflow an offset sum.
    if (bytes.size() - offset - kHeaderSize < length) {
      read.truncated = true;
      break;
    }
    InotifyEvent event;
    event.watch = static_cast<std::int32_t>(field(bytes, offset));
    event.mask = field(bytes, offset + 4);
    event.cookie = field(bytes, offset + 8);
    const std::string_view name = bytes.substr(offset + kHeaderSize, length);
    event.name = std::string(name.substr(0, name.find('\0')));
    read.events.push_back(std::move(event));
    offset += kHeaderSize + length;
  }
  return read;
}

}  // namespace ombrel::sync
