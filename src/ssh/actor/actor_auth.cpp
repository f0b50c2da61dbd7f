// Authentication on the actor's thread: password, key file and the agent's identities.
#include "base/file_read.hpp"
#include "base/user_home.hpp"
#include "base/utf8.hpp"
#include "ssh/actor/actor_core.hpp"
#include "ssh/agent/agent_client.hpp"

namespace ombrel::ssh {

using Clock = std::chrono::steady_clock;

template <class Attempt>
int ActorCore::auth_loop(Attempt attempt, Clock::time_point deadline) {
  int rc = attempt();
  while (rc == SSH_AUTH_AGAIN) {
    if (Clock::now() >= deadline) return SSH_AUTH_AGAIN;
    ssh_event_dopoll(event_, ms_until(deadline, 100));
    rc = attempt();
  }
  return rc;
}

Result<void> ActorCore::run_password(const PasswordAuth& auth, const std::string& label) {
  const auto deadline = Clock::now() + timings_.auth_limit;
  const int rc = auth_loop(
      [&] { return ssh_userauth_password(session_, nullptr, auth.password.c_str()); }, deadline);
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (rc == SSH_AUTH_AGAIN) return unexpected(label + ": password authentication timed out");
  // A partial success asks for a second method; this hop has only one, so it is a refusal.
  if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
    return unexpected(label + ": password authentication failed");
  }
  return unexpected(label + ": password authentication failed: " + session_error());
}

// An OpenSSH private key is a few KiB; the path comes from the settings and may name
// anything (a FIFO, a device, a huge file), and this thread also carries the session.
constexpr std::size_t kKeyFileMaxBytes = 1024 * 1024;

Result<void> ActorCore::run_key_file(const KeyFileAuth& auth, const std::string& label) {
  const auto deadline = Clock::now() + timings_.auth_limit;
  const std::string read_failed = "failed to read key (" + auth.path + "): ";
  // Paths are kept as the user wrote them ("~/.ssh/id_ed25519") and read as OpenSSH would.
  auto text = read_regular_file_limited(expand_user_home(auth.path), kKeyFileMaxBytes);
  if (!text) return unexpected(read_failed + text.error());
  if (!is_valid_utf8(*text)) return unexpected(read_failed + "the key file is not valid UTF-8");
  ssh_key key = nullptr;
  const char* passphrase = auth.passphrase ? auth.passphrase->c_str() : nullptr;
  if (ssh_pki_import_privkey_base64(text->c_str(), passphrase, nullptr, nullptr, &key) != SSH_OK) {
    return unexpected(read_failed +
                      "cannot decode the private key (wrong or missing passphrase, or not an "
                      "OpenSSH or PEM private key)");
  }
  // libssh picks rsa-sha2-512/256 from the server's extension announcement itself.
  const int rc =
      auth_loop([&] { return ssh_userauth_publickey(session_, nullptr, key); }, deadline);
  ssh_key_free(key);
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (rc == SSH_AUTH_AGAIN)
    return unexpected(label + ": key authentication timed out (" + auth.path + ")");
  if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
    return unexpected(label + ": key authentication failed (" + auth.path + ")");
  }
  return unexpected(label + ": key authentication failed (" + auth.path + "): " + session_error());
}

Result<void> ActorCore::run_agent(AgentFilter& filter, const std::vector<AgentIdentity>& identities,
                                  const std::string& label) {
  const int fd = filter.take_libssh_fd();
  if (fd >= 0 && ssh_set_agent_socket(session_, fd) != SSH_OK) {
    ::close(fd);
    return unexpected(label + ": agent authentication failed: " + session_error());
  }
  std::string last_error = "server rejected the agent identities";
  for (const AgentIdentity& identity : identities) {
    const auto deadline = Clock::now() + timings_.agent_identity_limit;
    filter.offer(identity, deadline);
    // libssh asks the filter for the agent's keys, gets this one only, and has the real
    // agent sign through it.
    const int rc = auth_loop([&] { return ssh_userauth_agent(session_, nullptr); }, deadline);
    if (rc == SSH_AUTH_SUCCESS) return {};
    // A stalled agent makes the filter hang up, which libssh reports as an error.
    if (Clock::now() >= deadline) return unexpected(label + ": SSH agent authentication timed out");
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) continue;
    last_error = session_error();
    if (ssh_is_connected(session_) == 0) break;
  }
  return unexpected(label + ": agent authentication failed: " + last_error);
}

void ActorCore::authenticate_agent(std::shared_ptr<AgentFilter> filter,
                                   const std::vector<AgentIdentity>& identities,
                                   const std::string& label, CompletionPtr<Result<void>> done) {
  Result<void> result = run_agent(*filter, identities, label);
  filter.reset();  // ends the filter's thread; libssh keeps only its dead end of the pair
  done->complete(std::move(result));
  next_keepalive_ = Clock::now() + timings_.keepalive_interval;
}

void ActorCore::authenticate(const AuthMethod& method, const std::string& label,
                             CompletionPtr<Result<void>> done) {
  Result<void> result = std::visit(
      [&](const auto& auth) -> Result<void> {
        using Auth = std::decay_t<decltype(auth)>;
        if constexpr (std::is_same_v<Auth, PasswordAuth>) {
          return run_password(auth, label);
        } else if constexpr (std::is_same_v<Auth, KeyFileAuth>) {
          return run_key_file(auth, label);
        } else {
          // The agent's identities are listed before the actor is asked (authenticate_agent).
          return unexpected(label + ": agent authentication failed: the agent was not asked");
        }
      },
      method);
  done->complete(std::move(result));
  // Keepalives count from the end of authentication.
  next_keepalive_ = Clock::now() + timings_.keepalive_interval;
}

}  // namespace ombrel::ssh
