#pragma once

// What a channel's step uses of the session that carries it. The actor's thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

namespace ombrel::ssh {

inline constexpr std::string_view kTransportClosed = "ssh transport closed";

inline std::string session_error_text(ssh_session session) {
  const char* text = session != nullptr ? ssh_get_error(session) : nullptr;
  return text != nullptr && *text != '\0' ? text : "unknown SSH error";
}

struct SessionIo {
  ssh_session session = nullptr;
  ssh_event event = nullptr;
  std::vector<char>& read_buffer;
  const ssh_counter_struct& counter;

  // libssh writes its whole output buffer with one blocking send(): nothing more is handed
  // to it while it holds unsent output.
  bool write_pending() const { return (ssh_get_status(session) & SSH_WRITE_PENDING) != 0; }
  // Read at once after a failure: the session keeps only the latest error.
  std::string error() const { return session_error_text(session); }
};

}  // namespace ombrel::ssh
