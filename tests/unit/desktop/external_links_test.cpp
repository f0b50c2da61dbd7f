/*
 * Expects is_external_link to accept only http or https with a host, with the scheme in any case,
 * plus mailto and tel with something after the colon. The app's own scheme, file, javascript,
 * asset, host-less forms and the empty string stay inside.
 */
#include "desktop/external_links.hpp"

#include <gtest/gtest.h>

namespace ombrel::desktop {
namespace {

TEST(ExternalLinks, WebMailAndPhoneAddressesLeaveAndNothingElse) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/x", true},
      {"HTTP://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+861234", true},
      {"https://", false},  // no host
      {"http:example.com", false},
      {"mailto:", false},
      {"ombrel://app/index.html", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"asset://localhost/%2Ftmp", false},
      {"", false},
  };
  for (const auto& [uri, external] : cases) EXPECT_EQ(is_external_link(uri), external) << uri;
}

}  // namespace
}  // namespace ombrel::desktop
