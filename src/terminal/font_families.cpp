/*
 * Lists the installed font families. font_folders picks the folders, from a test override or else
 * fontconfig's configured folders plus the usual ones. scan_font_faces loads those folders into a
 * private fontconfig configuration and makes one FontFace per face, with its family names and a
 * fixed-pitch flag read by FreeType. merge_font_families folds the faces into families that ignore
 * case. font_list_families runs the three in order on the blocking pool and turns the result into
 * JSON.
 */
#include "terminal/font_families.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <glib.h>

#include "app/system_utils/blocking.hpp"

namespace ombrel::terminal {
namespace {

namespace fs = std::filesystem;

// Lower-cases by Unicode rules, so "ÉCRAN" and "écran" give one key; the GLib buffer is the
// caller's to free.
std::string unicode_lower(const std::string& text) {
  gchar* lowered = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

// Only the text after the last dot counts, matched in all-lower or all-upper case: "a.TTF" passes,
// "a.Ttf" and a name without a dot fail.
bool is_font_file(const std::string& path) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = path.substr(dot + 1);
  for (const char* known : {"ttf", "ttc", "otf", "otc"}) {
    std::string upper(known);
    // Turns lower-case ASCII letters into upper case, which is all the fixed list holds.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c - 'a' + 'A'; });
    if (extension == known || extension == upper) return true;
  }
  return false;
}

// Owns one FreeType library for a scan; when init fails the pointer is null and every face is
// taken as proportional.
struct FreeTypeLibrary {
  FT_Library library = nullptr;
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~FreeTypeLibrary() {
    if (library) FT_Done_FreeType(library);
  }
};

// A missing 'post' table, or a face FreeType cannot open, counts as proportional.
bool post_table_fixed_pitch(FT_Library library, const char* file, int index) {
  if (!library) return false;
  FT_Face face = nullptr;
  // The upper bits of fontconfig's index name a variable font's instance; the face is the same.
  if (FT_New_Face(library, file, index & 0xFFFF, &face) != 0) return false;
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  const bool fixed = post != nullptr && post->isFixedPitch != 0;
  FT_Done_Face(face);
  return fixed;
}

std::mutex folders_mutex;
// The test override, in a function-local static; folders_mutex guards every read and write of it.
std::optional<std::vector<fs::path>>& folders_override() {
  static std::optional<std::vector<fs::path>> folders;
  return folders;
}

}  // namespace

std::vector<FontFamilyInfo> merge_font_families(const std::vector<FontFace>& faces) {
  // Lower-cased name to that family's position in `families`, so later spellings merge into the
  // first.
  std::map<std::string, std::size_t> position_by_key;
  std::vector<FontFamilyInfo> families;
  for (const FontFace& face : faces) {
    for (const std::string& name : face.families) {
      const auto [it, inserted] = position_by_key.emplace(unicode_lower(name), families.size());
      if (!inserted) {
        // Monospaced is OR-ed over faces: a proportional "Mono" face followed by a monospaced
        // "mono" face gives one "Mono" family that is monospaced.
        if (face.monospaced) families[it->second].monospaced = true;
        continue;
      }
      // A face with names {"Foo", "Foo Book"} gives "Foo Book" the CSS name "Foo".
      families.push_back(FontFamilyInfo{
          .name = name, .css_name = face.families.front(), .monospaced = face.monospaced});
    }
  }
  std::vector<std::pair<std::string, FontFamilyInfo>> keyed;
  keyed.reserve(families.size());
  for (auto& family : families) keyed.emplace_back(unicode_lower(family.name), std::move(family));
  // Comparing the bytes of lower-cased UTF-8 puts "zeta" (0x7A) before "ärial" (0xC3).
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FontFamilyInfo> sorted;
  sorted.reserve(keyed.size());
  for (auto& [key, family] : keyed) sorted.push_back(std::move(family));
  return sorted;
}

std::vector<fs::path> font_folders() {
  {
    std::lock_guard lock(folders_mutex);
    // A copy of the override is returned and fontconfig is not consulted.
    if (folders_override()) return *folders_override();
  }
  // The folders the user's fontconfig configuration names (its <dir> entries: the XDG data
  // folder wherever XDG_DATA_HOME points, ~/.fonts, local additions), then the usual ones
  // for a machine whose configuration cannot be read.
  std::vector<fs::path> folders;
  // Drops exact duplicates, keeping the first position, so the fallbacks never repeat a configured
  // folder.
  const auto add = [&folders](fs::path folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
  };
  // FcInitLoadConfig reads the configuration files; when it returns null only the fixed fallbacks
  // below remain.
  if (std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfig(),
                                                                    FcConfigDestroy);
      config) {
    FcStrList* dirs = FcConfigGetFontDirs(config.get());
    for (FcChar8* dir = dirs != nullptr ? FcStrListNext(dirs) : nullptr; dir != nullptr;
         dir = FcStrListNext(dirs))
      add(reinterpret_cast<const char*>(dir));
    if (dirs != nullptr) FcStrListDone(dirs);
  }
  add("/usr/share/fonts");
  add("/usr/local/share/fonts");
  // An unset or empty HOME skips both home folders.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    add(fs::path(home) / ".local/share/fonts");
    add(fs::path(home) / ".fonts");
  }
  return folders;
}

void set_font_folders_for_tests(std::vector<fs::path> folders) {
  std::lock_guard lock(folders_mutex);
  // Nothing in this file clears the override, so it stays for the rest of the process.
  folders_override() = std::move(folders);
}

std::vector<FontFace> scan_font_faces(const std::vector<fs::path>& folders) {
  // A private configuration: only these folders, no cache files written, nothing shared
  // with another scan.
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcConfigCreate(), FcConfigDestroy);
  if (!config) return {};
  for (const fs::path& folder : folders) {
    std::error_code error;
    // A missing path or a plain file is skipped; the error_code overload keeps fs from throwing.
    if (!fs::is_directory(folder, error)) continue;
    FcConfigAppFontAddDir(config.get(), reinterpret_cast<const FcChar8*>(folder.c_str()));
  }
  // The application set holds only the fonts added just above, none from the system configuration.
  FcFontSet* set = FcConfigGetFonts(config.get(), FcSetApplication);
  if (set == nullptr) return {};
  FreeTypeLibrary freetype;
  std::vector<FontFace> faces;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* pattern = set->fonts[i];
    FcChar8* file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (!is_font_file(reinterpret_cast<const char*>(file))) continue;
    int index = 0;
    // The return value is ignored, so the index stays 0 when the pattern has none.
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    // Named instances of a variable font repeat their face; the default one stands for all.
    if ((index >> 16) != 0) continue;
    FontFace face;
    FcChar8* family = nullptr;
    // A face may list several family names, for example localized ones; n counts up until none is
    // left.
    for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
      face.families.emplace_back(reinterpret_cast<const char*>(family));
    }
    if (face.families.empty()) continue;
    face.monospaced =
        post_table_fixed_pitch(freetype.library, reinterpret_cast<const char*>(file), index);
    faces.push_back(std::move(face));
  }
  return faces;
}

asio::awaitable<Result<Json>> font_list_families() {
  auto scan = []() -> Result<std::vector<FontFamilyInfo>> {
    return merge_font_families(scan_font_faces(font_folders()));
  };
  // scan itself always succeeds, but an error from the pool is passed on.
  Result<std::vector<FontFamilyInfo>> scanned = co_await app::on_blocking_pool(scan);
  if (!scanned) co_return unexpected(std::move(scanned.error()));
  const std::vector<FontFamilyInfo>& families = *scanned;
  Json list = Json::array();
  for (const auto& family : families) {
    Json entry = Json::object();
    entry["name"] = family.name;
    entry["cssName"] = family.css_name;
    entry["monospaced"] = family.monospaced;
    list.push_back(std::move(entry));
  }
  // Shape: {"families": [{"name", "cssName", "monospaced"}, ...]}.
  co_return Json{{"families", std::move(list)}};
}

}  // namespace ombrel::terminal
