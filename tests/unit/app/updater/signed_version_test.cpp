/*
 * Checks how signed_release_version picks the release version out of a signed trusted comment.
 * Each accepted comment must read back through format_semver to the listed text, with a leading
 * "v" dropped. Each refused comment must fail with an error that contains the listed reason.
 */
#include "app/updater/signed_version.hpp"

#include <string>

#include <gtest/gtest.h>

namespace ombrel::app {
namespace {

TEST(SignedVersion, ReadsTheOneVersionFieldOfTheTrustedComment) {
  const std::pair<const char*, const char*> named[] = {
      {"version:0.9.0", "0.9.0"},
      {"timestamp:1797318082\tfile:ombrel.tar.gz\tversion:v0.9.0-rc.1+b.2", "0.9.0-rc.1+b.2"},
      {"release notes follow version:1.0.0 and more", "1.0.0"},
  };
  for (const auto& [comment, version] : named) {
    auto read = signed_release_version(comment);
    ASSERT_TRUE(read.has_value()) << comment << ": " << read.error();
    EXPECT_EQ(format_semver(*read), version) << comment;
  }
  // A field counts only where a word starts, so "myversion:" is not one. Two fields are refused
  // even when they agree. A value that is not strict semver, such as "0.9" or the empty text, is
  // refused as invalid.
  const std::pair<const char*, const char*> refused[] = {
      {"timestamp:1797318082\tfile:ombrel.tar.gz", "names no version"},
      {"", "names no version"},
      {"myversion:0.9.0", "names no version"},
      {"version:0.9.0 version:0.9.0", "names more than one version"},
      {"version:0.7.0\tversion:9.9.9", "names more than one version"},
      {"version:", "names an invalid version \"\""},
      {"version:0.9", "names an invalid version \"0.9\""},
  };
  for (const auto& [comment, reason] : refused) {
    auto read = signed_release_version(comment);
    ASSERT_FALSE(read.has_value()) << comment;
    EXPECT_NE(read.error().find(reason), std::string::npos) << comment << ": " << read.error();
  }
}

}  // namespace
}  // namespace ombrel::app
