#pragma once

// The queue that carries one channel's messages from the session actor's thread to the
// channel's single reader on the runtime. When it is full the actor stops reading the
// channel, so the SSH window closes and the server stops sending: that is the channel's
// back-pressure. Taking a message from a full queue pokes the actor to read on.

#include "ssh/actor/bounded_queue.hpp"
#include "ssh/actor/channel_message.hpp"

namespace ombrel::ssh {

using ChannelQueue = BoundedQueue<ChannelMessage>;
using Received = Popped<ChannelMessage>;

}  // namespace ombrel::ssh
