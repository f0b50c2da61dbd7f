/*
 * Tests how an address and port named by a server-opened channel are matched to the remote forward
 * whose target this side should connect to. The forward helper builds entries whose actual port
 * equals the requested one, and target_of reduces each lookup to the target host or "refused". The
 * cases pin host normalization (trimming, lower-casing, folding loopback and any-address
 * spellings), that only remote forwards are ever reachable, how an exact address wins among
 * forwards sharing a port, and that the newest insert owns a key until it is itself removed.
 */
#include "ssh/forwards/remote_routes.hpp"

#include <gtest/gtest.h>

namespace ombrel::ssh {
namespace {

std::shared_ptr<ForwardEntry> forward(ForwardKind kind, std::string bind_host, std::uint16_t port,
                                      std::string target) {
  // actual_port is set to the requested port, so route_for_open can be queried with the same port
  // the forward was built with.
  auto entry = std::make_shared<ForwardEntry>();
  entry->request = ForwardRequest{kind, std::move(bind_host), port, std::move(target), 9000};
  entry->actual_port = port;
  return entry;
}

std::string target_of(const RemoteRoutes& routes, std::string_view address, std::uint16_t port) {
  auto route = routes.route_for_open(address, port);
  // "refused" stands for an empty lookup, so every expectation compares plain strings; no target
  // in these tests is spelled that way.
  return route ? route->target_host : "refused";
}

TEST(NormalizeForwardHost, FoldsLoopbackAndAnySpellingsAndLowerCases) {
  EXPECT_EQ(normalize_forward_host("  LocalHost \t"), "127.0.0.1");
  EXPECT_EQ(normalize_forward_host("0.0.0.0"), "127.0.0.1");
  EXPECT_EQ(normalize_forward_host("127.0.0.0"), "127.0.0.1");
  EXPECT_EQ(normalize_forward_host("::"), "::1");
  EXPECT_EQ(normalize_forward_host(" Example.ORG "), "example.org");
  // Only the bare "::" is folded; "::0" comes back unchanged.
  EXPECT_EQ(normalize_forward_host("::0"), "::0");
}

TEST(RemoteRoutes, OnlyRemoteForwardsAnswerServerOpenedChannels) {
  RemoteRoutes routes;
  routes.insert(forward(ForwardKind::kLocal, "127.0.0.1", 8080, "local-target"));
  routes.insert(forward(ForwardKind::kDynamic, "127.0.0.1", 1080, "dynamic-target"));
  routes.insert(forward(ForwardKind::kRemote, "localhost", 9090, "remote-target"));
  // A server naming a local or dynamic forward's own address gets nothing: it must not make
  // this machine connect to their targets.
  EXPECT_EQ(target_of(routes, "127.0.0.1", 8080), "refused");
  EXPECT_EQ(target_of(routes, "localhost", 1080), "refused");
  EXPECT_EQ(target_of(routes, "127.0.0.1", 9090), "remote-target");
  // Another address for the same bound port: the one remote forward on it.
  EXPECT_EQ(target_of(routes, "203.0.113.9", 9090), "remote-target");
  EXPECT_EQ(target_of(routes, "127.0.0.1", 9091), "refused");
}

TEST(RemoteRoutes, TwoRemoteForwardsOnOnePortAnswerOnlyTheirExactAddress) {
  RemoteRoutes routes;
  routes.insert(forward(ForwardKind::kRemote, "0.0.0.0", 8080, "any"));
  routes.insert(forward(ForwardKind::kRemote, "10.0.0.5", 8080, "ten"));
  // With two remote forwards on port 8080, an address that matches neither exactly is refused
  // instead of falling back to one of them.
  EXPECT_EQ(target_of(routes, "203.0.113.9", 8080), "refused");
  EXPECT_EQ(target_of(routes, "10.0.0.5", 8080), "ten");
  EXPECT_EQ(target_of(routes, "127.0.0.1", 8080), "any");
}

TEST(RemoteRoutes, ALaterForwardTakesTheKeyAndTheEarlierOnesRemovalLeavesIt) {
  RemoteRoutes routes;
  auto first = forward(ForwardKind::kRemote, "127.0.0.1", 7000, "first");
  auto second = forward(ForwardKind::kRemote, "localhost", 7000, "second");
  routes.insert(first);
  routes.insert(second);
  EXPECT_EQ(target_of(routes, "127.0.0.1", 7000), "second");
  routes.remove(*first);
  // Removing the displaced first entry must not drop the key that the second one now holds.
  EXPECT_EQ(target_of(routes, "127.0.0.1", 7000), "second");
  routes.remove(*second);
  EXPECT_EQ(target_of(routes, "127.0.0.1", 7000), "refused");
}

}  // namespace
}  // namespace ombrel::ssh
