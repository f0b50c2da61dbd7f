#pragma once

// Runs `count` numbered tasks with at most `width` of them running at once, started in
// index order, and waits until every one has finished. A task decides by itself whether to
// skip its work (a sibling's failure, a cancel): the runner never stops early.

#include <cstddef>
#include <functional>

#include <asio/awaitable.hpp>

namespace ombrel::files {

using IndexedTask = std::function<asio::awaitable<void>(std::size_t index)>;

asio::awaitable<void> run_bounded(std::size_t count, std::size_t width, IndexedTask task);

}  // namespace ombrel::files
