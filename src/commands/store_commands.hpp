#pragma once

// store_read and store_write: the settings document as the interface reads and writes it.
// store_write also hands a valid document to the connection manager.

#include <string>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"

namespace ombrel::commands {

Result<std::string> store_read(AppHandle& app);
Result<void> store_write(AppHandle& app, std::string json);

}  // namespace ombrel::commands
