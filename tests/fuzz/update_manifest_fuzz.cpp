// The update manifest, its versions, its release date and the version a signature's trusted
// comment vouches for. A manifest that reads gives a verdict or a reason; an offered version
// ranks above the current one and writes back to text that reads as the same version; a
// release date is a fixed point of the date reader; a trusted comment names one version or
// is refused.

#include <string>

#include "app/updater/release_date.hpp"
#include "app/updater/semver.hpp"
#include "app/updater/signed_version.hpp"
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

void check_trusted_comment(std::string_view text) {
  using namespace ombrel::app;
  auto version = signed_release_version(text);
  if (!version) return;
  FUZZ_CHECK(text.find(kSignedVersionField) != std::string_view::npos);
  auto alone = signed_release_version(std::string(kSignedVersionField) + format_semver(*version));
  FUZZ_CHECK(alone);
  FUZZ_CHECK(compare_semver(*alone, *version) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel::app;
  const std::string_view text = ombrel::fuzz::as_text(data, size);
  check_version_text(text);
  check_date_text(text);
  check_trusted_comment(text);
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
