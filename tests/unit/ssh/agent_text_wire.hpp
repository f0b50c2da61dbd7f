#pragma once

// Agent messages the tests write by hand, from text.

#include <cstdint>
#include <string_view>

#include "ssh/agent/agent_wire.hpp"

namespace ombrel::ssh {

inline void put_text(Bytes& out, std::string_view text) {
  put_string(out, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace ombrel::ssh
