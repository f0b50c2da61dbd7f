/*
 * Doubles every underscore so mnemonic parsing shows it literally: "a_b" becomes "a__b".
 */
#include "desktop/menu_label.hpp"

namespace ombrel::desktop {

std::string escape_mnemonics(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

}  // namespace ombrel::desktop
