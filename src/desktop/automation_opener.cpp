#include "desktop/automation_opener.hpp"

#include <utility>

namespace ombrel::desktop {

AutomationOpener::AutomationOpener(EventSink& events, std::shared_ptr<app::Opener> fallback)
    : events_(events), fallback_(std::move(fallback)) {}

Result<void> AutomationOpener::open_url(const std::string& url) {
  emit_event(events_, "automation://open-external", Json(url));
  return {};
}

Result<void> AutomationOpener::reveal_item(const std::filesystem::path& item) {
  return fallback_->reveal_item(item);
}

}  // namespace ombrel::desktop
