/*
 * Sorts a listed name into child, self or parent, or unsafe, and gives the words for why an unsafe
 * one was refused.
 */
#include "sftp/listing_name.hpp"

namespace ombrel::sftp {

ListedName judge_listed_name(std::string_view name) {
  if (name == "." || name == "..") return ListedName::kSelfOrParent;
  if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return ListedName::kUnsafe;
  }
  return ListedName::kChild;
}

std::string_view unsafe_name_reason(std::string_view name) {
  if (name.empty()) return "remote name is empty";
  if (name.find('\0') != std::string_view::npos) return "remote name holds a NUL byte";
  // Reached for a name holding "/" once empty names and NUL bytes are ruled out; it assumes the
  // name was already judged unsafe.
  return "remote name holds \"/\"";
}

}  // namespace ombrel::sftp
