/*
 * Counts add up across every add call on one tally, so the limits hold for the whole folder and
 * not for one reply.
 */
#include "sftp/listing_limits.hpp"

namespace ombrel::sftp {

std::optional<std::string> ListingTally::add(const std::vector<NameEntry>& names) {
  entries_ += names.size();
  for (const NameEntry& name : names) name_bytes_ += name.filename.size();
  // The entry limit is checked first, so a reply that passes both limits reports the entry count.
  if (entries_ > limits_.entries) {
    return "Limit exceeded: more than " + std::to_string(limits_.entries) +
           " entries in one folder";
  }
  if (name_bytes_ > limits_.name_bytes) {
    return "Limit exceeded: more than " + std::to_string(limits_.name_bytes) +
           " bytes of names in one folder";
  }
  return std::nullopt;
}

}  // namespace ombrel::sftp
