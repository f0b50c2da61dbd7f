#pragma once

// The transfer records' names as argument kinds of the command table.

#include <string>

#include "commands/kind_name.hpp"
#include "transfers/record_arguments.hpp"

namespace ombrel::commands {

template <>
struct KindName<transfers::Presentation> {
  static std::string get() { return "Presentation"; }
};
template <>
struct KindName<transfers::Limits> {
  static std::string get() { return "Limits"; }
};
template <>
struct KindName<transfers::DownloadConflict> {
  static std::string get() { return "DownloadConflict"; }
};
template <>
struct KindName<transfers::TransferDirection> {
  static std::string get() { return "enum<upload|download>"; }
};

}  // namespace ombrel::commands
