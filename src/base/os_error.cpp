/*
 * Turns an errno value into text with std::strerror, either with the number appended or without
 * it.
 */
#include "base/os_error.hpp"

#include <cstring>

namespace ombrel {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

std::string strerror_text(int error_number) { return std::strerror(error_number); }

}  // namespace ombrel
