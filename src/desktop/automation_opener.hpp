#pragma once

// Under --automation, web addresses meant for the user's browser are told to the page as
// "automation://open-external" instead, whichever command asked (a link in the page, a web
// pane's "open externally"), so that end-to-end tests see them and no browser starts.

#include <memory>

#include "app/opener.hpp"
#include "base/event_sink.hpp"

namespace ombrel::desktop {

class AutomationOpener final : public app::Opener {
 public:
  // `events` must outlive the registration; revealing items stays with `fallback`.
  AutomationOpener(EventSink& events, std::shared_ptr<app::Opener> fallback);
  Result<void> open_url(const std::string& url) override;
  Result<void> reveal_item(const std::filesystem::path& item) override;

 private:
  EventSink& events_;
  std::shared_ptr<app::Opener> fallback_;
};

}  // namespace ombrel::desktop
