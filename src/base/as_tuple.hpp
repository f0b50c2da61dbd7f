#pragma once

// The completion token for asio operations awaited without exceptions: the error code comes
// back as the first element of a tuple, beside the operation's result.

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel {

inline constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace ombrel
