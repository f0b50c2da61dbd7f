#pragma once

// store_read and store_write: the settings document as the interface reads and writes it.
// store_write also hands a valid document to the connection manager.

#include <string>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::commands {

// The document's text as a JSON string; for a document the interface could not load (not
// UTF-8, not JSON) the object {"unreadable": reason, "keptAs": path} after the file was
// moved to that path.
Result<Json> store_read(AppHandle& app);
Result<void> store_write(AppHandle& app, std::string json);

}  // namespace ombrel::commands
