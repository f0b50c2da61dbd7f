#pragma once

// Host-key prompts that wait for the user: the decision table (request key -> the open
// decision), the registry of open prompts of managed connections, which an interface that
// reloads asks for again, and the open questions by host and key, so that one key is put to
// the user once however many handshakes meet it. All are process-wide; their locks are never
// held together.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::connections {

// One open prompt, shared by the table (the answering side) and the waiting check.
class HostKeyDecision {
 public:
  enum class Outcome { kAccepted, kRejected, kClosed, kTimedOut, kAbandoned };

  // The user's answer; false when the waiting side has already given up.
  bool deliver(bool accepted);
  // The answering side went away without an answer.
  void close();
  // Waits for the answer, a close, `until`, or `stop`; afterwards no answer is taken.
  Outcome wait(std::chrono::steady_clock::time_point until, std::stop_token stop);

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<bool> answer_;
  bool closed_ = false;
  bool waiter_gone_ = false;
};

// One question to the user about one host's key. Handshakes that meet the same host and
// key while it is open wait for its answer instead of asking again; its asker ends it.
class HostKeyQuestion {
 public:
  explicit HostKeyQuestion(std::chrono::steady_clock::time_point until) : until_(until) {}
  // When the asker stops waiting for the user.
  std::chrono::steady_clock::time_point until() const { return until_; }
  // How the asker's prompt ended; the first outcome stays.
  void settle(HostKeyDecision::Outcome outcome);
  // The asker's outcome, or kTimedOut or kAbandoned when `until` or `stop` comes first.
  HostKeyDecision::Outcome wait(std::chrono::steady_clock::time_point until, std::stop_token stop);

 private:
  const std::chrono::steady_clock::time_point until_;
  std::mutex mutex_;
  std::condition_variable_any settled_;
  std::optional<HostKeyDecision::Outcome> outcome_;
};

class HostKeyPrompts {
 public:
  struct Question {
    std::shared_ptr<HostKeyQuestion> question;
    bool asking = false;  // this caller asks; otherwise another asker's question is open
  };
  // The open question about `subject` (a host, port and key), or a new one, open until
  // `until`, that the caller asks and then ends with end_question.
  Question join_question(const std::string& subject, std::chrono::steady_clock::time_point until);
  // The question is no longer open; its waiters learn `outcome`.
  void end_question(const std::string& subject, const std::shared_ptr<HostKeyQuestion>& question,
                    HostKeyDecision::Outcome outcome);

  // ssh.host_key_confirmation_unavailable "duplicate progressKey" when the key is open.
  Expected<std::shared_ptr<HostKeyDecision>, AppError> open(const std::string& key);
  std::shared_ptr<HostKeyDecision> take(const std::string& key);

  void remember_request(const std::string& key, Json record);
  bool forget_request(const std::string& key);
  // The {requestKey, request} records of the open managed prompts.
  Json open_requests() const;

  // The end of a prompt seen by its waiting check: out of both tables, then
  // "connections://host-key-closed" in every case.
  void drop_prompt(AppHandle& app, const std::string& key);
  // The end of a prompt from outside (the attempt ended, the host's generation changed):
  // the waiting check wakes with "decision channel closed"; the event goes out only when
  // the registry held the key.
  void close_prompt(AppHandle& app, const std::string& key);

  // ssh_host_key_decide.
  Expected<void, AppError> decide(const std::string& key, bool accepted);

 private:
  std::mutex decisions_mutex_;
  std::map<std::string, std::shared_ptr<HostKeyDecision>> decisions_;
  mutable std::mutex requests_mutex_;
  std::map<std::string, Json> requests_;
  std::mutex questions_mutex_;
  std::map<std::string, std::shared_ptr<HostKeyQuestion>> questions_;
};

HostKeyPrompts& host_key_prompts();

inline constexpr std::string_view kHostKeyEvent = "connections://host-key";
inline constexpr std::string_view kHostKeyClosedEvent = "connections://host-key-closed";

}  // namespace ombrel::connections
