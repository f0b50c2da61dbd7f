/*
 * Expects dropped_file_paths to read a URI list with CRLF or LF endings, skipping '#' comments and
 * blank lines. It keeps file URIs with an empty or localhost host, or the "file:/path" form, with
 * the scheme and host in any case. It percent-decodes them into paths and leaves out other hosts,
 * other schemes, bad or %00 escapes and relative forms.
 */
#include "desktop/dropped_files.hpp"

#include <gtest/gtest.h>

namespace ombrel::desktop {
namespace {

TEST(DroppedFiles, LocalFileUrisBecomeDecodedPathsAndTheRestIsLeftOut) {
  const std::string list =
      "# dragged from the file manager\r\n"
      "file:///home/me/My%20Notes.txt\r\n"
      "file://localhost/tmp/a%25b\r\n"
      "FILE://LOCALHOST/srv/%E6%96%87%E4%BB%B6\r\n"
      "file:/var/log/syslog\n"
      "file://other-host/etc/passwd\r\n"
      "https://example.com/x\r\n"
      "file:///bad%2\r\n"
      "file:///nul%00byte\r\n"
      "file:relative/path\r\n"
      "\r\n"
      "file:///last";
  // "%25" decodes to a literal '%', and multibyte UTF-8 escapes decode to their raw bytes.
  EXPECT_EQ(dropped_file_paths(list), (std::vector<std::string>{"/home/me/My Notes.txt", "/tmp/a%b",
                                                                "/srv/\xE6\x96\x87\xE4\xBB\xB6",
                                                                "/var/log/syslog", "/last"}));
  EXPECT_TRUE(dropped_file_paths("").empty());
}

}  // namespace
}  // namespace ombrel::desktop
