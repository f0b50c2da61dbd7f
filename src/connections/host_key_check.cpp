/*
 * Checks a server's host key against known_hosts and, when the key is unknown or changed, puts it
 * to the user and learns it once accepted. verify loops: it rereads the file and, if the key is
 * not trusted, joins a question shared by every handshake about the same host, port and
 * fingerprint. The handshake that opened the question asks through ask, and the others wait for
 * its outcome. ask opens a decision under the request key, emits the prompt, waits for an answer,
 * then removes the prompt whatever the outcome.
 */
#include "connections/host_key_check.hpp"

#include <algorithm>

#include "connections/known_hosts_file.hpp"

namespace ombrel::connections {
namespace {

std::string text_of(const AppError& error) { return format_app_error(error); }

// With no detail the bare code text is used; otherwise the code's text carries the detail.
std::string text_of(ErrorCode code, std::string_view detail = {}) {
  return detail.empty() ? std::string(error_code_text(code)) : error_text(code, detail);
}

// What one question is about: a host, its port and the key it showed.
std::string question_subject(const ssh::ServerHostKey& key) {
  // NUL separators keep the fields apart: host "a" with port 12 gives "a\0 12…", while host "a1"
  // with port 2 gives "a1\0 2…".
  return key.host + '\0' + std::to_string(key.port) + '\0' + key.fingerprint;
}

std::string failure_text(HostKeyDecision::Outcome outcome) {
  switch (outcome) {
    case HostKeyDecision::Outcome::kClosed:
      return text_of(ErrorCode::kSshHostKeyConfirmationUnavailable, "decision channel closed");
    case HostKeyDecision::Outcome::kAbandoned:
      return text_of(ErrorCode::kSshHostKeyConfirmationUnavailable, "connection attempt abandoned");
    case HostKeyDecision::Outcome::kTimedOut:
      return text_of(ErrorCode::kSshHostKeyConfirmationTimeout);
    case HostKeyDecision::Outcome::kRejected:
    // kRejected falls through to the rejected text; verify never passes kAccepted here.
    case HostKeyDecision::Outcome::kAccepted:
      break;
  }
  return text_of(ErrorCode::kSshHostKeyRejected);
}

}  // namespace

Json host_key_request_json(const ssh::ServerHostKey& key, bool changed,
                           const std::string& previous_fingerprint) {
  Json json = Json::object();
  json["host"] = key.host;
  json["port"] = key.port;
  json["keyType"] = key.key_type;
  json["fingerprint"] = key.fingerprint;
  json["status"] = changed ? "changed" : "unknown";
  if (changed) json["previousFingerprint"] = previous_fingerprint;
  return json;
}

KnownHostsVerifier::KnownHostsVerifier(AppHandle& app, std::filesystem::path known_hosts,
                                       std::optional<std::string> request_key,
                                       std::chrono::milliseconds prompt_wait,
                                       HostKeyPrompts& prompts)
    : app_(app),
      known_hosts_(std::move(known_hosts)),
      request_key_(std::move(request_key)),
      prompt_wait_(prompt_wait),
      prompts_(prompts) {}

Result<void> KnownHostsVerifier::verify(const ssh::ServerHostKey& key,
                                        const ssh::HostKeyWait& wait) {
  const std::string subject = question_subject(key);
  for (;;) {
    // The file is reread on each turn, so a key learned while a withdrawn question was pending is
    // trusted on the retry.
    auto status = check_known_host(known_hosts_, key.host, key.port, key.blob);
    if (!status) return unexpected(text_of(status.error()));
    if (status->kind == KnownHostStatus::Kind::kTrusted) return {};
    // Without a request key no prompt can be addressed, so an untrusted key fails at once.
    if (!request_key_)
      return unexpected(
          text_of(ErrorCode::kSshHostKeyConfirmationUnavailable, "missing progressKey"));

    // The earlier of the two deadlines wins: a 60 s prompt wait with 20 s left before the
    // handshake deadline gives 20 s.
    const auto until = std::min(std::chrono::steady_clock::now() + prompt_wait_, wait.deadline);
    // The first caller for a subject becomes the asker; later callers get the same question to
    // wait on.
    auto [question, asking] = prompts_.join_question(subject, until);
    HostKeyDecision::Outcome outcome = HostKeyDecision::Outcome::kClosed;
    if (asking) {
      auto asked = ask(key, *status, until, wait.stop);
      // A prompt that could not be put ends the question as one withdrawn.
      prompts_.end_question(subject, question, asked ? *asked : HostKeyDecision::Outcome::kClosed);
      if (!asked) return unexpected(std::move(asked).error());
      outcome = *asked;
    } else {
      // A waiter is bounded both by the question's own deadline and by its handshake's deadline.
      outcome = question->wait(std::min(question->until(), wait.deadline), wait.stop);
      // A prompt withdrawn unanswered (its connect ended) leaves the question to be asked again.
      const bool withdrawn = outcome == HostKeyDecision::Outcome::kClosed ||
                             outcome == HostKeyDecision::Outcome::kAbandoned;
      // A stopped handshake does not retry, and its withdrawn outcome becomes a
      // confirmation-unavailable error.
      if (withdrawn && !wait.stop.stop_requested()) continue;
    }
    if (outcome != HostKeyDecision::Outcome::kAccepted) return unexpected(failure_text(outcome));
    // Every handshake that waited for the answer learns the key; after the first it is
    // already trusted and nothing is written.
    auto learned = learn_host_key(known_hosts_, key.host, key.port, key.key_type, key.blob);
    if (!learned) return unexpected(text_of(learned.error()));
    return {};
  }
}

Result<HostKeyDecision::Outcome> KnownHostsVerifier::ask(
    const ssh::ServerHostKey& key, const KnownHostStatus& status,
    std::chrono::steady_clock::time_point until, const std::stop_token& stop) {
  const Json request = host_key_request_json(key, status.kind == KnownHostStatus::Kind::kChanged,
                                             status.previous_fingerprint);
  const std::string& request_key = *request_key_;
  // The decision is opened before any event goes out, so it already exists when an answer to the
  // prompt arrives.
  auto decision = prompts_.open(request_key);
  if (!decision) return unexpected(text_of(decision.error()));

  // Managed keys are also remembered and announced on kHostKeyEvent; that emit's result is
  // ignored, and only the per-key event can fail the ask.
  if (request_key.starts_with("managed-")) {
    Json record = Json::object();
    record["requestKey"] = request_key;
    record["request"] = request;
    prompts_.remember_request(request_key, record);
    static_cast<void>(app_.emit(kHostKeyEvent, record));
  }
  const std::string event = "ssh-host-key://" + request_key;
  // A refused emit leaves nobody to answer, so the decision and the prompt are removed before
  // failing.
  if (!app_.emit(event, request)) {
    prompts_.take(request_key);
    prompts_.drop_prompt(app_, request_key);
    return unexpected(text_of(ErrorCode::kSshHostKeyConfirmationUnavailable,
                              "event name is not acceptable: " + event));
  }

  const HostKeyDecision::Outcome outcome = (*decision)->wait(until, stop);
  // take and drop_prompt run after every wait outcome, which frees the request key for the next
  // ask.
  prompts_.take(request_key);
  prompts_.drop_prompt(app_, request_key);
  return outcome;
}

}  // namespace ombrel::connections
