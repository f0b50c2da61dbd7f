#pragma once

// The journal's compact text, byte for byte what the JSON library's compact dump (invalid
// UTF-8 replaced) gives for the same document, written without building the document and
// handed on in pieces of about 256 KiB: a baseline of 200,000 paths would otherwise become
// a tree of about two million values and a text of some 35 MB, each freshly allocated only
// to be written out and dropped.

#include <map>
#include <string>

#include "base/app_error.hpp"
#include "sync/rules/sync_rule.hpp"
#include "transfers/journal_file.hpp"

namespace ombrel::sync {

// {"version":1,"records":[...],"remote_watch_disabled":<bool>}, records in id order and
// baselines in path order, passed to `write` piece by piece; its first failure ends it.
Result<void> write_journal_text(const std::map<std::string, Record>& records,
                                bool remote_watch_disabled, const transfers::JournalPieces& write);

}  // namespace ombrel::sync
