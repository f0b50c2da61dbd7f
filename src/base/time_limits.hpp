#pragma once

// Test support for the core's time limits. Every limit and back-off base is a constructor
// parameter; the composition root builds them from their specified values through
// scaled_limit, which the headless driver's --time-scale option shrinks for tests.

#include <chrono>

namespace ombrel {

// Sets the factor (default 1). Call once at start-up, before anything reads a limit.
void set_time_limit_scale(double factor);
double time_limit_scale();

// `limit` times the factor, at least one millisecond.
std::chrono::milliseconds scaled_limit(std::chrono::milliseconds limit);

}  // namespace ombrel
