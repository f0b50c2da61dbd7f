#pragma once

// As root, a test gives up root's rights for a scope so that file modes apply to it: the
// effective user of every thread (glibc changes all of them) becomes `uid`, the saved one
// stays root so the destructor can take the rights back. Not root: nothing changes.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

namespace ombrel::test {

inline constexpr uid_t kNobodyUid = 65534;

class EffectiveUser {
 public:
  explicit EffectiveUser(uid_t uid) : active_(::geteuid() == 0) {
    if (active_) {
      EXPECT_EQ(::setresuid(-1, uid, -1), 0);
    }
  }
  ~EffectiveUser() {
    if (active_) {
      EXPECT_EQ(::setresuid(-1, 0, -1), 0);
    }
  }
  EffectiveUser(const EffectiveUser&) = delete;
  EffectiveUser& operator=(const EffectiveUser&) = delete;

 private:
  bool active_;
};

}  // namespace ombrel::test
