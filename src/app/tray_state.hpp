#pragma once

namespace ombrel::app {

// The tray's state, registered with the application by the set-up step and handed to
// the tray commands. Defined with the tray.
class TrayState;

}  // namespace ombrel::app
