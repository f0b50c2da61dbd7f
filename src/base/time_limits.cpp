/*
 * Keeps one process-wide scale factor in an atomic and multiplies millisecond limits by it.
 */
#include "base/time_limits.hpp"

#include <algorithm>
#include <atomic>

namespace ombrel {
namespace {
std::atomic<double> g_scale{1.0};
}  // namespace

// Zero, negative and NaN factors all fail the test and fall back to 1.
void set_time_limit_scale(double factor) { g_scale.store(factor > 0 ? factor : 1.0); }

double time_limit_scale() { return g_scale.load(); }

std::chrono::milliseconds scaled_limit(std::chrono::milliseconds limit) {
  const double scaled = static_cast<double>(limit.count()) * g_scale.load();
  return std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(scaled)));
}

}  // namespace ombrel
