#pragma once

// The connection manager's answer to "is this server's host key acceptable": a key in the
// known_hosts file is; an unknown or changed one is put to the user, and the handshake
// waits for the decision (60 s by default) given through ssh_host_key_decide. An accepted
// key is learned before the handshake goes on.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/app_handle.hpp"
#include "connections/host_key_prompts.hpp"
#include "connections/known_hosts_file.hpp"
#include "ssh/host_key_verifier.hpp"

namespace ombrel::connections {

inline constexpr std::chrono::milliseconds kHostKeyPromptWait{60'000};

// The prompt's JSON: host, port, keyType, fingerprint, status, and previousFingerprint
// for a changed key only.
Json host_key_request_json(const ssh::ServerHostKey& key, bool changed,
                           const std::string& previous_fingerprint);

class KnownHostsVerifier final : public ssh::HostKeyVerifier {
 public:
  // `request_key` names the prompt (and is the progressKey of ssh_host_key_decide); keys
  // beginning with "managed-" also go to the connection manager's prompt list.
  KnownHostsVerifier(AppHandle& app, std::filesystem::path known_hosts,
                     std::optional<std::string> request_key,
                     std::chrono::milliseconds prompt_wait = kHostKeyPromptWait,
                     HostKeyPrompts& prompts = host_key_prompts());

  // While another handshake's question about the same host and key is open, waits for its
  // answer (at most as long as that prompt waits) and takes it.
  Result<void> verify(const ssh::ServerHostKey& key, const ssh::HostKeyWait& wait) override;

 private:
  // Puts the key to the user under this verifier's request key; the answer, or how the
  // wait ended.
  Result<HostKeyDecision::Outcome> ask(const ssh::ServerHostKey& key, const KnownHostStatus& status,
                                       std::chrono::steady_clock::time_point until,
                                       const std::stop_token& stop);

  AppHandle& app_;
  const std::filesystem::path known_hosts_;
  const std::optional<std::string> request_key_;
  const std::chrono::milliseconds prompt_wait_;
  HostKeyPrompts& prompts_;
};

}  // namespace ombrel::connections
