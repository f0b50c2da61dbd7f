// How a refused channel open becomes an error: "no room" reasons get the capacity code,
// the others stay the SSH library's description.

#include <gtest/gtest.h>

#include "base/app_error.hpp"
#include "ssh/actor/owned_channel.hpp"

namespace ombrel::ssh {
namespace {

TEST(ChannelOpenFailure, ReasonDecidesTheCode) {
  struct Case {
    const char* description;
    ErrorCode code;
  };
  const Case cases[] = {
      {"Channel opening failure: channel 44 error (2) open failed", ErrorCode::kSshChannelCapacity},
      {"Channel opening failure: channel 3 error (4) resource shortage",
       ErrorCode::kSshChannelCapacity},
      {"Channel opening failure: channel 7 error (1) open failed", ErrorCode::kErrorFallback},
      {"Channel opening failure: channel 7 error (3) unknown channel type",
       ErrorCode::kErrorFallback},
      {"Channel opening failure: channel 7 error (24) whatever", ErrorCode::kErrorFallback},
      {"Socket error: Connection reset by peer", ErrorCode::kErrorFallback},
      {"", ErrorCode::kErrorFallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const AppError error = parse_app_error(channel_open_failure_text(c.description));
    EXPECT_EQ(error.code, c.code);
    // The detail always keeps the whole description, which names the reason.
    if (*c.description != '\0') {
      EXPECT_EQ(error.detail, c.description);
    }
  }
}

}  // namespace
}  // namespace ombrel::ssh
