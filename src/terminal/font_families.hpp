#pragma once

// font_list_families: the font families installed on the machine, scanned afresh on every
// call. Faces come from fontconfig over the font folders; the fixed-pitch flag is the
// OpenType 'post' table's isFixedPitch, read with FreeType (fontconfig's own spacing
// property is a guess from glyph widths and says something else).

#include <filesystem>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::terminal {

struct FontFace {
  std::vector<std::string> families;  // in the database's order; the first is the primary
  bool monospaced = false;
};

struct FontFamilyInfo {
  std::string name;
  std::string css_name;
  bool monospaced = false;

  bool operator==(const FontFamilyInfo&) const = default;
};

// One entry per family name, keyed without regard to case: the first spelling and the
// primary name of its first face win, and any monospaced face marks it monospaced. Sorted
// by the bytes of the lower-cased names.
std::vector<FontFamilyInfo> merge_font_families(const std::vector<FontFace>& faces);

// /usr/share/fonts, /usr/local/share/fonts and, when HOME is set, ~/.local/share/fonts and
// ~/.fonts; a test may name others instead.
std::vector<std::filesystem::path> font_folders();
void set_font_folders_for_tests(std::vector<std::filesystem::path> folders);

// The faces of the font files (ttf, ttc, otf, otc in either all-lower or all-upper case)
// under `folders`, every face of a collection; missing folders are skipped.
std::vector<FontFace> scan_font_faces(const std::vector<std::filesystem::path>& folders);

asio::awaitable<Result<Json>> font_list_families();

}  // namespace ombrel::terminal
