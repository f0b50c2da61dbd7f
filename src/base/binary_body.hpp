#pragma once

// A command's success value sent as raw bytes rather than JSON: file content the page shows
// would otherwise grow by a third as Base64 and be decoded again in the page.

#include <string>

namespace ombrel {

struct BinaryBody {
  std::string bytes;
};

}  // namespace ombrel
