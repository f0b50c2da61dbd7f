#pragma once

// The benchmarks' transfer engine, its journal in `journal_dir`. One per process, living for
// the whole run: a transfer's task writes the journal once more after it gives its claim
// back, so an engine must outlast the tasks it started. The first caller's folder holds.

#include <filesystem>
#include <optional>
#include <string>

#include "ssh/ssh_session.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::bench {

inline transfers::TransferEngine& bench_transfer_engine(const std::filesystem::path& journal_dir) {
  static transfers::TransferEngine* engine = [&] {
    auto* made = new transfers::TransferEngine(transfers::SessionDirectory{
        [](const std::string&) { return std::optional<transfers::HostRef>(); },
        [](const std::string& id) { return ssh::lookup_ssh_session(id).has_value(); }});
    made->journal.set_path(journal_dir / "transfers.json");
    return made;
  }();
  return *engine;
}

}  // namespace ombrel::bench
