#pragma once

// A remote host for the tool tests: answers each command with the next canned outcome and
// records what was sent, with its time limit.

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "hosttools/remote_runner.hpp"

namespace ombrel::hosttools::test {

class FakeRemote {
 public:
  struct Sent {
    std::string command;
    std::uint64_t limit_secs;
    friend bool operator==(const Sent&, const Sent&) = default;
  };

  FakeRemote& answer(std::string out, std::int32_t status = 0, std::string err = {}) {
    answers_.push_back(ssh::ExecOutput{std::move(out), std::move(err), status});
    return *this;
  }
  FakeRemote& fail(std::string error) {
    answers_.push_back(unexpected(parse_app_error(error)));
    return *this;
  }
  RemoteRun run() {
    return [this](std::string command, std::uint64_t limit) -> asio::awaitable<ExecOutcome> {
      sent.push_back({std::move(command), limit});
      if (answers_.empty()) co_return unexpected(parse_app_error("no answer left"));
      auto next = std::move(answers_.front());
      answers_.pop_front();
      co_return next;
    };
  }
  std::vector<Sent> sent;

 private:
  std::deque<ExecOutcome> answers_;
};

}  // namespace ombrel::hosttools::test
