#include "base/crypto_lifetime.hpp"

#include <openssl/crypto.h>

namespace ombrel {

namespace {

// Made at start-up too, before any code of the program can initialise OpenSSL without it
// (a test program runs many such pieces in one process before it reaches a runtime).
[[maybe_unused]] const bool kKeptFromStartUp = (keep_crypto_until_exit(), true);

}  // namespace

void keep_crypto_until_exit() {
  // Decides only if it is OpenSSL's first initialisation; libssh's own set-up at load time
  // does not initialise it.
  static const bool done = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  static_cast<void>(done);
}

}  // namespace ombrel
