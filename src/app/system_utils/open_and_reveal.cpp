/*
 * Opens web addresses and reveals files through an Opener, after checking each. A URL must parse
 * as http or https with a host, and it is opened in its normal form. A path must hold no NUL and
 * must resolve through realpath to an existing item. The command forms use current_opener().
 * app_data_dir reports the application data directory, creating it when missing.
 */
#include "app/system_utils/open_and_reveal.hpp"

#include <cerrno>
#include <memory>
#include <system_error>

#include <stdlib.h>

#include "base/lossy_utf8.hpp"
#include "base/web_url.hpp"

namespace ombrel::app {
namespace {

constexpr std::string_view kRevealFailed = "reveal_item_in_dir failed: ";

}  // namespace

Result<std::string> checked_web_url(const std::string& text) {
  auto url = parse_web_url(text);
  if (!url) return unexpected(url.error());
  if ((url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
    return unexpected(std::string("only HTTP and HTTPS URLs are supported"));
  }
  // The normal href is returned, not the input text, so the opener gets exactly what was checked.
  return std::move(url->href);
}

Result<void> open_checked_url(Opener& opener, const std::string& text) {
  auto url = checked_web_url(text);
  if (!url) return unexpected(url.error());
  return opener.open_url(*url);
}

Result<void> reveal_resolved(Opener& opener, const std::string& path) {
  // A NUL would cut the C path short and name some other item.
  if (path.find('\0') != std::string::npos) {
    return unexpected(std::string(kRevealFailed) + std::generic_category().message(EINVAL));
  }
  // realpath: absolute, every link resolved, and the item must exist.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) {
    return unexpected(std::string(kRevealFailed) + std::generic_category().message(errno));
  }
  // The opener's own failure text also gets the kRevealFailed prefix.
  if (auto shown = opener.reveal_item(resolved.get()); !shown) {
    return unexpected(std::string(kRevealFailed) + shown.error());
  }
  return {};
}

Result<void> open_web_url(std::string url) { return open_checked_url(*current_opener(), url); }

Result<void> reveal_in_dir(std::string path) { return reveal_resolved(*current_opener(), path); }

Result<std::string> app_data_dir(AppHandle& app) {
  const auto& dir = app.app_data_dir();
  if (!dir) return unexpected("failed to resolve app data dir: " + dir.error());
  if (auto created = ensure_directory(*dir); !created) return unexpected(created.error());
  // The path is returned as text decoded through decode_utf8_lossy.
  return decode_utf8_lossy(dir->string());
}

}  // namespace ombrel::app
