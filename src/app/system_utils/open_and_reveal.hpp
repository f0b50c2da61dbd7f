#pragma once

// open_web_url, reveal_in_dir and app_data_dir: handing things to the desktop.

#include <string>

#include "app/opener.hpp"
#include "base/app_error.hpp"
#include "base/app_handle.hpp"

namespace ombrel::app {

// The check before a web address leaves the application: it must parse and be http or
// https with a host. The result is the normal form, which is what gets opened, so that
// what was checked is exactly what the browser sees.
Result<std::string> checked_web_url(const std::string& text);

Result<void> open_checked_url(Opener& opener, const std::string& text);
Result<void> reveal_resolved(Opener& opener, const std::string& path);

// The commands, through the registered opener.
Result<void> open_web_url(std::string url);
Result<void> reveal_in_dir(std::string path);
Result<std::string> app_data_dir(AppHandle& app);

}  // namespace ombrel::app
