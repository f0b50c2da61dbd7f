#pragma once

#include <string>

namespace ombrel {

// How operating-system failures appear inside messages: "<strerror> (os error <n>)".
std::string os_error_text(int error_number);

// The system's sentence alone, for messages that give no number.
std::string strerror_text(int error_number);

}  // namespace ombrel
