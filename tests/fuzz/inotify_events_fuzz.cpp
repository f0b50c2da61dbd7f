// inotify event records as a read hands them over. Every record decoded accounts for its
// header and name field; a tail that is not a whole record is flagged, never read past;
// the records written again in the kernel's layout decode to the same events; and the
// events handed to a rule's collection leave it within its cap.

#include <cstring>
#include <string>

#include "sync/local_watch/inotify_events.hpp"
#include "sync/local_watch/local_changes.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

constexpr std::uint32_t kOverflow = 0x4000;

std::string encode(const ombrel::sync::InotifyEvent& event) {
  std::string bytes(16, '\0');
  const std::uint32_t length = static_cast<std::uint32_t>((event.name.size() + 4) / 4 * 4);
  std::memcpy(bytes.data(), &event.watch, 4);
  std::memcpy(bytes.data() + 4, &event.mask, 4);
  std::memcpy(bytes.data() + 8, &event.cookie, 4);
  std::memcpy(bytes.data() + 12, &length, 4);
  bytes += event.name;
  bytes.append(length - event.name.size(), '\0');
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel::sync;
  const std::string_view input = ombrel::fuzz::as_text(data, size);
  const InotifyRead read = decode_inotify_events(input);
  FUZZ_CHECK(read.events.size() <= size / 16);

  std::size_t names = 0;
  std::string again;
  LocalChanges changes;
  const std::filesystem::path root = "/root";
  bool overflowed = false;
  for (const InotifyEvent& event : read.events) {
    FUZZ_CHECK(event.name.find('\0') == std::string::npos);
    names += event.name.size();
    again += encode(event);
    overflowed = overflowed || (event.mask & kOverflow) != 0;
    LocalFsEvent reported{
        LocalFsEvent::Kind::kChange, {root / event.name}, (event.mask & kOverflow) != 0, false};
    changes.on_event(root, reported);
  }
  FUZZ_CHECK(names + 16 * read.events.size() <= size);
  if (overflowed) FUZZ_CHECK(changes.discarded());
  if (auto kept = changes.take()) FUZZ_CHECK(kept->size() <= kLocalChangesLimit);

  const InotifyRead reread = decode_inotify_events(again);
  FUZZ_CHECK(!reread.truncated);
  FUZZ_CHECK(reread.events.size() == read.events.size());
  for (std::size_t i = 0; i < read.events.size(); ++i) {
    FUZZ_CHECK(reread.events[i].watch == read.events[i].watch);
    FUZZ_CHECK(reread.events[i].mask == read.events[i].mask);
    FUZZ_CHECK(reread.events[i].cookie == read.events[i].cookie);
    FUZZ_CHECK(reread.events[i].name == read.events[i].name);
  }
  return 0;
}
