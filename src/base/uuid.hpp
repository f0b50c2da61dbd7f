#pragma once

#include <string>

namespace ombrel {

// A random (version 4) UUID in its lower-case 8-4-4-4-12 text form.
std::string uuid_v4();

}  // namespace ombrel
