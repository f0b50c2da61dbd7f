// The recording loader: the input is written to a file and loaded as the command would.
// Valid UTF-8 comes back byte for byte; anything else is refused with the reason, and the
// answer agrees with the lossy decoder (valid exactly when decoding changes nothing).

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/lossy_utf8.hpp"
#include "terminal/commands.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

std::string scratch_file() {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("ombrel-fuzz-cast-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / "input.cast").string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  static const std::string path = scratch_file();
  const auto bytes = fuzz::as_text(data, size);
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(file.good());
  }
  auto loaded = terminal::cast_load(path);
  const bool valid = decode_utf8_lossy(bytes) == bytes;
  FUZZ_CHECK(loaded.has_value() == valid);
  if (loaded) {
    FUZZ_CHECK(*loaded == bytes);
  } else {
    FUZZ_CHECK(loaded.error() == "read " + path + " failed: stream did not contain valid UTF-8");
  }
  return 0;
}
