#include "transfers/partial_names.hpp"

namespace ombrel::transfers {

std::string partial_file_name(const TransferEntry& entry, std::string_view target) {
  std::string name(target);
  name += '.';
  name += entry.owner.get();
  name += kPartialSuffix;
  return name;
}

bool is_partial_name(std::string_view name) { return name.ends_with(kPartialSuffix); }

std::string backup_file_name(std::string_view target) {
  return std::string(target) + std::string(kBackupSuffix);
}

}  // namespace ombrel::transfers
