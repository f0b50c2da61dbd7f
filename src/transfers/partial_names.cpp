#include "transfers/partial_names.hpp"

#include "base/digest.hpp"

namespace ombrel::transfers {
namespace {

constexpr std::size_t kNameDigestBytes = 16;

// `target` with `suffix` added to its last component, or to a digest of that component
// when the two together would be too long a name. Local and remote paths both use "/".
std::string beside_target(std::string_view target, std::string_view suffix) {
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = target.substr(start);
  std::string beside(target.substr(0, start));
  if (name.size() + suffix.size() <= kLongestName) {
    beside += name;
  } else {
    beside += hex_text(sha256(name).substr(0, kNameDigestBytes));
  }
  beside += suffix;
  return beside;
}

}  // namespace

std::string partial_file_name(const TransferEntry& entry, std::string_view target) {
  std::string suffix = ".";
  suffix += entry.owner.get();
  suffix += kPartialSuffix;
  return beside_target(target, suffix);
}

bool is_partial_name(std::string_view name) { return name.ends_with(kPartialSuffix); }

std::string backup_file_name(std::string_view target) {
  return beside_target(target, kBackupSuffix);
}

}  // namespace ombrel::transfers
