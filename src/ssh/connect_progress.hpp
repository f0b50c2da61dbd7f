#pragma once

// Progress of a connect attempt, hop by hop, reported to the interface under the attempt's
// request key.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::ssh {

struct SshProgress {
  std::uint32_t hop = 0;  // from 1
  std::uint32_t total = 0;
  std::string hostId;    // always empty
  std::string hostName;  // always empty
  std::string host;
  std::uint16_t port = 0;
  std::string stage;  // "connecting", "authenticating" or "established"
};

// Members in declaration order.
Json to_json(const SshProgress& progress);

// "managed-<hostId>-<owner>-<generation>-<uuid>"; owner 0 is the terminal transport, 1 the
// file transport.
std::string managed_request_key(std::string_view host_id, unsigned owner, std::uint64_t generation);

// A "managed-" key goes out as "connections://progress" {progress, requestKey} (members in
// byte order of their names, inside too); any other as "ssh-progress://<key>" with the bare
// record. A refused or failed emission is ignored.
void emit_ssh_progress(AppHandle& app, std::string_view key, const SshProgress& progress);

}  // namespace ombrel::ssh
