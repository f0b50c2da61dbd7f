/*
 * Expects mime_type_for to choose the type from the last extension in any case, as in A.JPG.
 * Hashed bundle names with '-' or '_' still map by extension. A name without an extension, even
 * under a directory with a dot, gets application/octet-stream.
 */
#include "desktop/mime_type.hpp"

#include <gtest/gtest.h>

namespace ombrel::desktop {
namespace {

TEST(MimeType, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-C1Nq3zGo.js", "text/javascript"},
      {"/assets/x.worker-D0d_uAVm.js", "text/javascript"},
      {"/assets/index-BNGXhGHw.css", "text/css"},
      {"/emoji/twemoji.json", "application/json"},
      {"/fonts/InterVariable.woff2", "font/woff2"},
      {"/fonts/TwemojiMozilla.ttf", "font/ttf"},
      {"/icon.png", "image/png"},
      {"/fonts/OFL-ui.txt", "text/plain"},
      {"/emoji/README.md", "text/markdown"},
      {"/home/u/Pictures/A.JPG", "image/jpeg"},
      {"/home/u/.config/noext", "application/octet-stream"},
      {"/home/u/dir.d/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

}  // namespace
}  // namespace ombrel::desktop
