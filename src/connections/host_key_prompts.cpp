/*
 * Coordinates host-key prompts across threads. open() files a HostKeyDecision under a request key
 * and the waiting check blocks in its wait(). decide(), drop_prompt() or close_prompt() then take
 * it out of the table, so only one of them ever holds it. join_question and end_question let
 * handshakes that meet the same subject share one HostKeyQuestion, whose first settled outcome
 * reaches every waiter. A separate registry keeps the JSON records of open managed prompts for
 * open_requests(). Each object notifies its condition variable only after releasing its lock.
 */
#include "connections/host_key_prompts.hpp"

namespace ombrel::connections {

bool HostKeyDecision::deliver(bool accepted) {
  {
    std::lock_guard lock(mutex_);
    // A late answer is refused rather than stored: once the waiter has returned, the prompt was
    // closed, or an answer is already in, decide reports the request as expired.
    if (waiter_gone_ || closed_ || answer_) return false;
    answer_ = accepted;
  }
  changed_.notify_all();
  return true;
}

void HostKeyDecision::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

HostKeyDecision::Outcome HostKeyDecision::wait(std::chrono::steady_clock::time_point until,
                                               std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // The stop_token overload also returns when stop is requested. The predicate alone tells whether
  // an answer or close arrived, so a spurious wake keeps waiting.
  changed_.wait_until(lock, stop, until, [&] { return answer_.has_value() || closed_; });
  // Set whatever woke the waiter, so any deliver after this point returns false instead of
  // recording an answer nobody reads.
  waiter_gone_ = true;
  // An answer wins over a close or stop that arrived with it; e.g. deliver(true) followed by
  // close() before the waiter runs still yields kAccepted.
  if (answer_) return *answer_ ? Outcome::kAccepted : Outcome::kRejected;
  if (closed_) return Outcome::kClosed;
  if (stop.stop_requested()) return Outcome::kAbandoned;
  return Outcome::kTimedOut;
}

void HostKeyQuestion::settle(HostKeyDecision::Outcome outcome) {
  {
    std::lock_guard lock(mutex_);
    // A second settle is ignored, so every waiter sees the same outcome.
    if (outcome_) return;
    outcome_ = outcome;
  }
  settled_.notify_all();
}

HostKeyDecision::Outcome HostKeyQuestion::wait(std::chrono::steady_clock::time_point until,
                                               std::stop_token stop) {
  std::unique_lock lock(mutex_);
  settled_.wait_until(lock, stop, until, [&] { return outcome_.has_value(); });
  if (outcome_) return *outcome_;
  if (stop.stop_requested()) return HostKeyDecision::Outcome::kAbandoned;
  return HostKeyDecision::Outcome::kTimedOut;
}

HostKeyPrompts::Question HostKeyPrompts::join_question(
    const std::string& subject, std::chrono::steady_clock::time_point until) {
  std::lock_guard lock(questions_mutex_);
  // An open question under the same subject is shared. The caller gets asking == false and waits
  // on it instead of asking the user again.
  if (auto open = questions_.find(subject); open != questions_.end()) return {open->second, false};
  auto question = std::make_shared<HostKeyQuestion>(until);
  questions_.emplace(subject, question);
  return {std::move(question), true};
}

void HostKeyPrompts::end_question(const std::string& subject,
                                  const std::shared_ptr<HostKeyQuestion>& question,
                                  HostKeyDecision::Outcome outcome) {
  {
    std::lock_guard lock(questions_mutex_);
    // Erased only when the entry is still this very question, so ending a question that was
    // already replaced leaves the newer one in place.
    if (auto open = questions_.find(subject); open != questions_.end() && open->second == question)
      questions_.erase(open);
  }
  // Settled after the table lock is released. Waiters that already hold the shared pointer still
  // learn the outcome after the entry is gone.
  question->settle(outcome);
}

Expected<std::shared_ptr<HostKeyDecision>, AppError> HostKeyPrompts::open(const std::string& key) {
  std::lock_guard lock(decisions_mutex_);
  // A key already in the table is refused rather than replaced, so the first prompt's waiter is
  // never orphaned.
  if (decisions_.contains(key)) {
    return unexpected(
        AppError{ErrorCode::kSshHostKeyConfirmationUnavailable, "duplicate progressKey"});
  }
  auto decision = std::make_shared<HostKeyDecision>();
  decisions_.emplace(key, decision);
  return decision;
}

std::shared_ptr<HostKeyDecision> HostKeyPrompts::take(const std::string& key) {
  std::lock_guard lock(decisions_mutex_);
  auto found = decisions_.find(key);
  if (found == decisions_.end()) return nullptr;
  // The entry is moved out and erased under the lock, so decide, drop_prompt and close_prompt can
  // never all obtain the same decision.
  auto decision = std::move(found->second);
  decisions_.erase(found);
  return decision;
}

void HostKeyPrompts::remember_request(const std::string& key, Json record) {
  std::lock_guard lock(requests_mutex_);
  requests_[key] = std::move(record);
}

bool HostKeyPrompts::forget_request(const std::string& key) {
  std::lock_guard lock(requests_mutex_);
  return requests_.erase(key) != 0;
}

Json HostKeyPrompts::open_requests() const {
  std::lock_guard lock(requests_mutex_);
  Json list = Json::array();
  for (const auto& [key, record] : requests_) list.push_back(record);
  return list;
}

void HostKeyPrompts::drop_prompt(AppHandle& app, const std::string& key) {
  // The decision, if still present, is discarded without being closed, because the waiting check
  // itself has already ended.
  take(key);
  forget_request(key);
  static_cast<void>(app.emit(kHostKeyClosedEvent, Json(key)));
}

void HostKeyPrompts::close_prompt(AppHandle& app, const std::string& key) {
  // Closing wakes a waiter still blocked in wait() with kClosed.
  if (auto decision = take(key)) decision->close();
  if (forget_request(key)) static_cast<void>(app.emit(kHostKeyClosedEvent, Json(key)));
}

Expected<void, AppError> HostKeyPrompts::decide(const std::string& key, bool accepted) {
  auto decision = take(key);  // the table's lock is released before answering
  // A key already taken and a decision whose waiter gave up are both reported as expired.
  if (!decision || !decision->deliver(accepted)) {
    return unexpected(AppError{ErrorCode::kSshHostKeyRequestExpired, std::nullopt});
  }
  return {};
}

HostKeyPrompts& host_key_prompts() {
  // Function-local static: built once on first use and shared by the whole process.
  static HostKeyPrompts prompts;
  return prompts;
}

}  // namespace ombrel::connections
