#pragma once

// The keyring on the desktop's Secret Service (gnome-keyring, KWallet) through libsecret.
// It never asks the user anything: an item in a locked collection, or a missing or locked
// default collection, is a failure at once. Every call is cancelled after `time_limit`, so
// a stalled service cannot hold the caller (the vault runs on the main thread).

#include <chrono>
#include <memory>

#include "app/keyring.hpp"

namespace ombrel::app {

std::shared_ptr<Keyring> make_secret_service_keyring(std::chrono::milliseconds time_limit);

}  // namespace ombrel::app
