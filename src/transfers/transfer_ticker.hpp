#pragma once

// The engine's slow heartbeat: every pass writes the journal (telling the interface once
// per distinct failure), moves each transfer's speed average, republishes running
// transfers so their counters and rates reach the interface, and restarts transfers that
// lost their session once their host is online again.

#include <chrono>
#include <string>

#include <asio/awaitable.hpp>

#include "transfers/start_commands.hpp"

namespace ombrel::transfers {

inline constexpr std::chrono::milliseconds kTickerPause{750};
// A speed sample younger than this is left alone, so that rates are not computed from a
// few milliseconds of bytes.
inline constexpr std::chrono::milliseconds kSpeedWindow{500};
inline constexpr double kSpeedWeight = 0.6;

class TransferTicker {
 public:
  explicit TransferTicker(StartEnv env) : env_(env) {}

  // One pass, without the pause before it.
  asio::awaitable<void> tick();

 private:
  void write_journal(Result<void> written);
  void update_speed(TransferEntry& entry);
  void restart_if_online(const std::string& id, TransferEntry& entry);

  StartEnv env_;
  // The last failure reported, without its temporary file's name; empty after a success.
  std::string last_reported_error_;
};

// Never returns: a pause of kTickerPause on the engine's clock, then a pass, forever.
asio::awaitable<void> run_transfer_ticker(StartEnv env);

}  // namespace ombrel::transfers
