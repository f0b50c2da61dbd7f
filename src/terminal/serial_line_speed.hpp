#pragma once

// A serial line's speed set exactly. The C library's speed setter knows only the B-constants
// and reads any other number as one of them (13 is B9600's value); the kernel's termios2
// takes any number of bits per second. Kept apart from <termios.h>, whose struct termios
// collides with the kernel headers that termios2 needs.

#include <cstdint>

#include "base/app_error.hpp"

namespace ombrel::terminal {

// Sets input and output speed of the line on `fd` to `bits_per_second` and reads back what
// the driver made of it: a driver that rounds to another speed is refused, naming both.
Result<void> set_exact_line_speed(int fd, std::uint32_t bits_per_second);

}  // namespace ombrel::terminal
