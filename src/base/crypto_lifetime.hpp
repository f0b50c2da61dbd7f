#pragma once

namespace ombrel {

// OpenSSL frees its process-wide state (its locks, the random generator) from an exit
// handler. A thread still inside it then, such as an SSH session's thread sending its
// disconnect while the process exits, crashes on the freed locks. Called before anything
// else uses OpenSSL, this leaves that state to end with the process instead. Idempotent.
void keep_crypto_until_exit();

}  // namespace ombrel
