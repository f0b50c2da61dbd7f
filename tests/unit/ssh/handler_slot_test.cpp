// A session record and its connection's slot refer to each other; the record must still be
// freed once its last owner lets go, closed or not.

#include "ssh/actor/handler_slot.hpp"

#include <gtest/gtest.h>

#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {
namespace {

TEST(HandlerSlotTest, ADroppedSessionIsFreedAndItsSlotFindsNothing) {
  auto slot = std::make_shared<HandlerSlot>();
  auto session = std::make_shared<SshSession>();
  session->handler_slot = slot;
  slot->fill(session);
  ASSERT_EQ(slot->get(), session);

  std::weak_ptr<SshSession> watched = session;
  session.reset();  // never closed: nobody emptied the slot
  EXPECT_TRUE(watched.expired()) << "the slot keeps its own session alive";
  EXPECT_EQ(slot->get(), nullptr);
  EXPECT_EQ(slot->take(), nullptr);
}

TEST(HandlerSlotTest, TakingEmptiesTheSlot) {
  auto slot = std::make_shared<HandlerSlot>();
  auto session = std::make_shared<SshSession>();
  slot->fill(session);
  EXPECT_EQ(slot->take(), session);
  EXPECT_EQ(slot->get(), nullptr);
}

}  // namespace
}  // namespace ombrel::ssh
