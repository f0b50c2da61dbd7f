#pragma once

// The remote path that a command addresses. JSON text cannot hold a name that is not UTF-8,
// so a listing row shows such a path with U+FFFD and adds its bytes ("rawPath"); a command
// given those bytes back uses them instead of the shown text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"

namespace ombrel::sftp {

// A listing row's "rawPath" handed back, or nothing.
using RawPathArgument = std::optional<std::vector<std::uint8_t>>;

// `raw` when given, else `text`. A path holding a NUL byte is refused: a server that reads
// C strings would act on the path cut short there, which names another entry.
Result<std::string> addressed_remote_path(std::string text, const RawPathArgument& raw);

}  // namespace ombrel::sftp
