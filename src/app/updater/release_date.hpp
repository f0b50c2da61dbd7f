#pragma once

// Release dates of update manifests: RFC 3339 date-times, shown with the date and clock
// time the publisher wrote ("YYYY-MM-DDTHH:MM:SSZ", fractions dropped). The offset is
// checked but not applied, so a release dated in the publisher's evening still shows that
// evening and that day; the "Z" is the fixed form of the field, not a claim about the zone.

#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::app {

// "2025-03-01T08:05:09.123+08:00" gives "2025-03-01T08:05:09Z". Fails with a reason for
// anything that is not an RFC 3339 date-time.
Result<std::string> format_release_date(std::string_view text);

}  // namespace ombrel::app
