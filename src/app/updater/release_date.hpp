#pragma once

// Release dates of update manifests: RFC 3339 date-times, shown as the UTC instant they
// name ("YYYY-MM-DDTHH:MM:SSZ", fractions dropped). The offset is applied: a date written
// in another zone must not keep its local clock time under a "Z".

#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::app {

// "2025-03-01T08:05:09.123+08:00" gives "2025-03-01T00:05:09Z". Fails with a reason for
// anything that is not an RFC 3339 date-time, or whose UTC year leaves 0000 to 9999.
Result<std::string> release_date_utc(std::string_view text);

}  // namespace ombrel::app
