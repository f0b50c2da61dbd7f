#pragma once

// What a started program inherits. The core's own descriptors are close-on-exec, but not
// every library's, and a program that holds a socket open keeps its peer waiting for an end
// that never comes. Starts that need fork (a terminal's session, a detached program) call
// this; the rest go through SpawnSetup, which closes the same descriptors.

namespace ombrel {

// For a forked child just before exec: every descriptor from 3 up is marked close-on-exec,
// so that the program gets 0, 1 and 2 and nothing else. Async-signal-safe.
void close_descriptors_on_exec_from_3();

}  // namespace ombrel
