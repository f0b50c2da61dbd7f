#pragma once

// The journal's text, rebuilt for every write from the whole registry. Most tasks are the
// same as at the last write (a folder sync leaves every finished transfer behind), so each
// task keeps the text it had then and only tasks that changed are serialised again; the
// result is byte for byte what `journal_text` gives for the same record.

#include <string>
#include <unordered_map>

#include "transfers/journal_record.hpp"

namespace ombrel::transfers {

class JournalTextCache {
 public:
  std::string text_of(const Journal& journal);

 private:
  struct Cached {
    Task task;
    std::string text;
  };
  std::unordered_map<std::string, Cached> tasks_;
};

}  // namespace ombrel::transfers
