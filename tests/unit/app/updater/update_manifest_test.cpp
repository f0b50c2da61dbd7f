/*
 * Tests the updater pieces that sit before any download. They cover strict SemVer parsing,
 * formatting and ordering, and release dates normalised to a fixed form. They also cover manifest
 * parsing followed by select_update, which picks this platform's package and offers it only when
 * it is newer than the running version, and endpoint placeholder expansion. The verdict helper
 * folds parse and selection into one string, so each manifest case is a single table row.
 */
#include "app/updater/update_manifest.hpp"

#include <string>

#include <gtest/gtest.h>

#include "app/updater/release_date.hpp"
#include "app/updater/semver.hpp"

namespace ombrel::app {
namespace {

// Records a non-fatal test failure for text that does not parse and returns a default SemVer, so
// the calling test still runs to its end.
SemVer version(std::string_view text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  return parsed ? *parsed : SemVer{};
}

// Precedence follows SemVer, and build metadata then breaks the remaining ties. So 0.8.1 sorts
// below 0.8.1+build.5, and numeric build identifiers compare as numbers (5 below 10). Equal
// numbers still put "5" below "05", digits sort below letters, and a shorter list sorts below a
// longer one with the same prefix. The last row shows that a prerelease number too large for 64
// bits still compares numerically.
TEST(SemVer, PrecedenceWithBuildMetadataAsLastTieBreaker) {
  // Each row: lower, higher.
  const std::pair<const char*, const char*> ordered[] = {
      {"0.8.1", "0.8.2"},
      {"0.9.0", "0.10.0"},
      {"0.8.1-beta.1", "0.8.1"},
      {"0.8.1", "0.8.2-beta.1"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"0.8.1", "0.8.1+build.5"},
      {"0.8.1+build.5", "0.8.1+build.10"},
      {"0.8.1+5", "0.8.1+05"},
      {"0.8.1+9", "0.8.1+a"},
      {"0.8.1+a", "0.8.1+a.b"},
      {"1.0.0-1", "1.0.0-99999999999999999999999"},
  };
  // Both directions are asserted, so a compare that always answered negative would fail.
  for (const auto& [lower, higher] : ordered) {
    EXPECT_LT(compare_semver(version(lower), version(higher)), 0) << lower << " < " << higher;
    EXPECT_GT(compare_semver(version(higher), version(lower)), 0) << higher << " > " << lower;
  }
  EXPECT_EQ(compare_semver(version("1.2.3-a.1+b"), version("1.2.3-a.1+b")), 0);
}

// Refused inputs are a missing or extra core part, and leading zeros in a core or prerelease
// number. Also refused are an empty identifier or an empty prerelease or build part, a character
// outside letters, digits and hyphen, a "v" prefix or space, and a major number too large to hold.
// Leading zeros are allowed in build metadata.
TEST(SemVer, RefusesWhatIsNotStrictSemVerAndWritesBackWhatItRead) {
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
        "1.2.3-a_b", "v1.2.3", " 1.2.3", "1.2.-3", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
  }
  // format_semver must reproduce each valid text byte for byte, including "001" in the build part.
  for (const char* good : {"0.0.0", "1.2.3-alpha.0.x-y", "1.2.3+001.sha-1", "10.20.30-rc.1+b"}) {
    EXPECT_EQ(format_semver(version(good)), good);
  }
}

// The offset is dropped, not applied, and "Z" is written in its place. So
// "2024-12-31T22:30:00-02:00", which is 00:30 on the next day in UTC, is shown as
// 2024-12-31T22:30:00Z. Fractions are cut off, a lowercase t or z is written in upper case, and a
// leap second of 60 is kept.
TEST(ReleaseDate, KeepsThePublishersClockTimeAndDropsFractions) {
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-01T08:05:09.123+08:00", "2025-03-01T08:05:09Z"},
      {"2025-03-01T08:05:09Z", "2025-03-01T08:05:09Z"},
      {"2025-03-01t08:05:09z", "2025-03-01T08:05:09Z"},
      // Another day in UTC, the same day as written.
      {"2024-12-31T22:30:00-02:00", "2024-12-31T22:30:00Z"},
      {"2024-03-01T01:00:00+01:30", "2024-03-01T01:00:00Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
  };
  for (const auto& [text, shown] : cases) {
    auto date = format_release_date(text);
    ASSERT_TRUE(date.has_value()) << text << ": " << date.error();
    EXPECT_EQ(*date, shown) << text;
  }
  // Refused inputs are a date without time or without offset, Feb 29 in a non-leap year, month 13
  // and hour 24. So are a dot with no digits, an offset without a colon or with hour 24, and
  // trailing space.
  for (const char* bad :
       {"2025-03-01", "2025-03-01T08:05:09", "2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z",
        "2025-03-01T24:00:00Z", "2025-03-01T08:05:09.Z", "2025-03-01T08:05:09+0800",
        "2025-03-01T08:05:09+24:00", "2025-03-01T08:05:09Z "}) {
    EXPECT_FALSE(format_release_date(bad).has_value()) << bad;
  }
}

// Top-level url and signature, used by manifests that have no usable platforms map.
const std::string kTopLevelPackage =
    R"("url": "https://updates.example/pkg.tar.gz", "signature": "c2ln")";

std::string manifest_with(const std::string& members) { return "{" + members + "}"; }

// The offered version, "" for no update, or "error: <text>" for a failed check.
std::string verdict(const std::string& json, std::string_view current = "0.8.1") {
  auto manifest = parse_update_manifest(json);
  if (!manifest) return "error: " + manifest.error();
  // The running version defaults to 0.8.1, so most rows below are judged against that.
  auto update = select_update(*manifest, version(current));
  if (!update) return "error: " + update.error();
  // A successful selection with an empty optional means no newer release, shown as the empty
  // string.
  return *update ? format_semver((*update)->version) : "";
}

// An update needs a strictly higher version, with build metadata counted, so 0.8.1+build.5 is
// offered over 0.8.1. Any number of leading lowercase "v"s is dropped, but an uppercase "V" is
// refused. The "name" field stands in for "version", but both together are refused. A null
// platforms map falls back to the top-level package. Package errors are reported even when the
// version is older than the running one.
TEST(UpdateManifest, VerdictsOfTheManifestCases) {
  // The error lists the platform keys tried, in the order they are tried.
  const std::string none_of_ours =
      "error: None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were "
      "found in the response `platforms` object";
  const struct {
    std::string json;
    std::string expected;
  } cases[] = {
      {manifest_with(R"("version": "0.8.1", )" + kTopLevelPackage), ""},
      {manifest_with(R"("version": "v0.9.0", )" + kTopLevelPackage), "0.9.0"},
      {manifest_with(R"("version": "vv0.9.0", )" + kTopLevelPackage), "0.9.0"},
      {manifest_with(R"("name": "0.9.0", )" + kTopLevelPackage), "0.9.0"},
      {manifest_with(R"("version": "0.8.1-beta.1", )" + kTopLevelPackage), ""},
      {manifest_with(R"("version": "0.8.2-beta.1", )" + kTopLevelPackage), "0.8.2-beta.1"},
      {manifest_with(R"("version": "0.8.1+build.5", )" + kTopLevelPackage), "0.8.1+build.5"},
      {manifest_with(
           R"("version": "0.8.0", "platforms": {"darwin-x86_64": {"url": "https://a/b", "signature": "s"}})"),
       none_of_ours},
      {manifest_with(R"("version": "0.9.0", "platforms": null, )" + kTopLevelPackage), "0.9.0"},
      {manifest_with(R"("version": "0.8.0", "url": "https://a/b")"),
       "error: the `signature` field was not set on the updater response"},
      {manifest_with(R"("version": "0.9.0", "signature": "s", "url": null)"),
       "error: the `url` field was not set on the updater response"},
      {manifest_with(R"("version": "0.9.0", "name": "0.9.0", )" + kTopLevelPackage),
       "error: the manifest names both `version` and `name`"},
      {manifest_with(R"("version": "0.9.0", "version": "0.9.1", )" + kTopLevelPackage),
       "error: duplicate key \"version\""},
      {manifest_with(kTopLevelPackage), "error: missing field `version`"},
      {manifest_with(R"("version": null, )" + kTopLevelPackage),
       "error: invalid type for `version`"},
      {manifest_with(R"("version": "V0.9.0", )" + kTopLevelPackage),
       "error: invalid `version`: invalid major version in version"},
      {manifest_with(R"("version": "0.9.0", "notes": 3, )" + kTopLevelPackage),
       "error: invalid type for `notes`: expected a string"},
      {manifest_with(R"("version": "0.9.0", "pub_date": "yesterday", )" + kTopLevelPackage),
       "error: invalid value for `pub_date`: expected a date as YYYY-MM-DD"},
      {manifest_with(R"("version": "0.9.0", "url": "pkg.tar.gz", "signature": "s")"),
       "error: invalid `url`: relative URL without a base"},
      {"[1]", "error: the manifest is not a JSON object"},
  };
  for (const auto& row : cases) EXPECT_EQ(verdict(row.json), row.expected) << row.json;
}

// When platforms names this machine, the top-level url and signature are ignored.
// "linux-x86_64-app" wins over "linux-x86_64" whatever their order in the JSON, and unknown
// members such as "extra" are skipped. pub_date is normalised as format_release_date does it.
TEST(UpdateManifest, PlatformOrderAndTheReleaseItDescribes) {
  const std::string json = R"({
    "version": "v0.9.0", "notes": "Fixes", "pub_date": "2025-03-01T08:05:09.123+08:00",
    "url": "https://ignored/x", "signature": "ignored", "extra": {"a": [1.5]},
    "platforms": {
      "linux-x86_64": {"url": "https://u/plain.tar.gz", "signature": "plain"},
      "linux-x86_64-app": {"url": "https://u/app.tar.gz", "signature": "app"}}})";
  auto manifest = parse_update_manifest(json);
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  auto update = select_update(*manifest, version("0.8.1"));
  ASSERT_TRUE(update.has_value() && update->has_value());
  const UpdateRelease& release = **update;
  EXPECT_EQ(release.package.url, "https://u/app.tar.gz");
  EXPECT_EQ(release.package.signature, "app");
  EXPECT_EQ(release.pub_date, "2025-03-01T08:05:09Z");
  EXPECT_EQ(release.notes, "Fixes");
  EXPECT_EQ(format_semver(release.current_version), "0.8.1");

  // Without the app-specific key the plain platform key is used, and absent notes and pub_date
  // stay nullopt rather than empty.
  auto plain = parse_update_manifest(
      R"({"version": "0.9.0", "platforms": {"linux-x86_64": {"url": "https://u/p", "signature": "p"}}})");
  ASSERT_TRUE(plain.has_value());
  auto plain_update = select_update(*plain, version("0.8.1"));
  ASSERT_TRUE(plain_update.has_value() && plain_update->has_value());
  EXPECT_EQ((*plain_update)->package.signature, "p");
  EXPECT_EQ((*plain_update)->pub_date, std::nullopt);
  EXPECT_EQ((*plain_update)->notes, std::nullopt);
}

// The test expects {{target}}, {{arch}} and {{bundle_type}} to become linux, x86_64 and app.
// Percent-encoded braces are matched too. The current version is URL-encoded, so "+" becomes %2B,
// and a URL with no placeholder is returned unchanged.
TEST(UpdateManifest, EndpointPlaceholders) {
  EXPECT_EQ(expand_update_endpoint(
                "https://h/{{target}}/{{arch}}/%7B%7Bcurrent_version%7D%7D?b={{bundle_type}}",
                version("0.9.0-rc.1+b.2")),
            "https://h/linux/x86_64/0.9.0-rc.1%2Bb.2?b=app");
  EXPECT_EQ(expand_update_endpoint("https://h/updates/latest.json", version("0.8.1")),
            "https://h/updates/latest.json");
}

}  // namespace
}  // namespace ombrel::app
