#include "base/crypto_lifetime.hpp"

#include <openssl/crypto.h>

namespace ombrel {

void keep_crypto_until_exit() {
  // Decides only if it is OpenSSL's first initialisation; libssh's own set-up at load time
  // does not initialise it.
  static const bool done = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  static_cast<void>(done);
}

}  // namespace ombrel
