#pragma once

// The opener service: handing a web address to the user's browser and showing an item in
// the file manager. The default one works without a window; the desktop layer may register
// another at start-up, and tests register fakes so that nothing is really launched.

#include <filesystem>
#include <memory>
#include <string>

#include "base/app_error.hpp"

namespace ombrel::app {

class Opener {
 public:
  virtual ~Opener() = default;
  // Starts the system's handler for `url` and returns without waiting for it.
  virtual Result<void> open_url(const std::string& url) = 0;
  // Shows `item` (an absolute path with every link resolved) selected in its folder.
  virtual Result<void> reveal_item(const std::filesystem::path& item) = 0;
};

// The process-wide opener; the default one until another is registered.
std::shared_ptr<Opener> current_opener();
// Replaces the registered opener; null restores the default.
void register_opener(std::shared_ptr<Opener> opener);

}  // namespace ombrel::app
