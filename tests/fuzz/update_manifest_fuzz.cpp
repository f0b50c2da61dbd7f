// The update manifest, its versions and its release date. A manifest that reads gives a
// verdict or a reason; an offered version ranks above the current one and writes back to
// text that reads as the same version; a release date is a fixed point of the date reader.

#include <string>

#include "app/updater/release_date.hpp"
#include "app/updater/semver.hpp"
#include "app/updater/update_manifest.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

void check_version_text(std::string_view text) {
  using namespace ombrel::app;
  auto version = parse_semver(text);
  if (!version) return;
  const std::string written = format_semver(*version);
  auto again = parse_semver(written);
  FUZZ_CHECK(again);
  FUZZ_CHECK(compare_semver(*again, *version) == 0);
  FUZZ_CHECK(format_semver(*again) == written);
}

void check_date_text(std::string_view text) {
  auto date = ombrel::app::format_release_date(text);
  if (!date) return;
  FUZZ_CHECK(date->size() == 20 && date->back() == 'Z');
  auto again = ombrel::app::format_release_date(*date);
  FUZZ_CHECK(again);
  FUZZ_CHECK(*again == *date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel::app;
  const std::string_view text = ombrel::fuzz::as_text(data, size);
  check_version_text(text);
  check_date_text(text);
  auto manifest = parse_update_manifest(text);
  if (!manifest) {
    FUZZ_CHECK(!manifest.error().empty());
    return 0;
  }
  if (manifest->pub_date) check_date_text(*manifest->pub_date);
  static const SemVer current = *parse_semver("0.8.1");
  auto update = select_update(*manifest, current);
  if (!update) {
    FUZZ_CHECK(!update.error().empty());
    return 0;
  }
  if (*update) {
    FUZZ_CHECK(compare_semver((*update)->version, current) > 0);
    FUZZ_CHECK(compare_semver(current, (*update)->version) < 0);
    check_version_text(format_semver((*update)->version));
  }
  return 0;
}
