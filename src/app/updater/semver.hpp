#pragma once

// SemVer 2.0 versions as the updater compares them: precedence as the standard orders it,
// then build metadata as the last tie-breaker, so that a rebuilt release ("0.8.1+build.5")
// still reaches installs of the plain one.

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"

namespace ombrel::app {

struct SemVer {
  unsigned long long major = 0;
  unsigned long long minor = 0;
  unsigned long long patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty when absent
  std::vector<std::string> build;        // dot-separated identifiers, empty when absent
};

// Strict SemVer 2.0 text: no leading zeros in numbers, no empty identifiers, only
// [0-9A-Za-z-] in identifiers.
Result<SemVer> parse_semver(std::string_view text);

// A release's version as publishers write it: parse_semver after all leading lowercase "v"s
// ("v0.9.0" is 0.9.0).
Result<SemVer> parse_release_version(std::string_view text);

std::string format_semver(const SemVer& version);

// Negative, zero or positive as `a` ranks below, equal to or above `b`.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace ombrel::app
