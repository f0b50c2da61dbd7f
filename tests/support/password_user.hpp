#pragma once

// A throw-away account with a random password and /bin/sh as its login shell, for logins
// that must not be root's. Only root can make one; it is removed again when the object goes.

#include <cstdio>
#include <random>
#include <string>

#include <unistd.h>

#include "tests/support/sshd_peer.hpp"

namespace ombrel::test {

class PasswordUser {
 public:
  PasswordUser() {
    if (::geteuid() != 0 || find_program("useradd").empty() || find_program("chpasswd").empty())
      return;
    name_ = "ombrel-pw-" + std::to_string(::getpid());
    std::random_device random;
    const char* alphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    for (int i = 0; i < 24; ++i) password_ += alphabet[random() % 56];
    if (run_program({"useradd", "-M", "-d", "/tmp", "-s", "/bin/sh", name_}) != 0) {
      name_.clear();
      return;
    }
    FILE* pipe = ::popen("chpasswd", "w");
    if (pipe == nullptr) return;
    std::fprintf(pipe, "%s:%s\n", name_.c_str(), password_.c_str());
    if (::pclose(pipe) == 0) ready_ = true;
  }
  ~PasswordUser() {
    // -f: the account's last sshd process may still be on its way out.
    if (!name_.empty()) run_program({"userdel", "-f", name_});
  }
  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }
  const std::string& password() const { return password_; }

 private:
  std::string name_;
  std::string password_;
  bool ready_ = false;
};

}  // namespace ombrel::test
