#pragma once

// GTK's application start-up asks the desktop portal for its inhibit interface and waits for
// the answer; where the portal is not running yet, the session bus starts it first, which
// takes a few hundred milliseconds before the window can open. Asking the bus to start it
// at the very beginning, without waiting, lets that happen while the process builds its
// context, so GTK later finds it running. Nothing changes where there is no session bus or
// no portal.

namespace ombrel::desktop {

void start_desktop_portal_early();

}  // namespace ombrel::desktop
