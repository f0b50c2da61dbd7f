/*
 * Turns paths and a format into ArchiveInvocation values without touching the file system.
 * Extraction picks a rule from the suffix of the archive's lower-cased last component. Compression
 * splits the source into its parent folder and last name, runs the archiver from that parent and
 * names only the last component, so the archive holds entries under that name rather than the full
 * path. CompressRequest::from_json reads three string fields through the shared record reader.
 */
#include "files/archive_plan.hpp"

#include <array>
#include <string_view>

#include "base/utf8.hpp"
#include "connections/record_fields.hpp"

namespace ombrel::files {
namespace {

// Each suffix in a rule maps to the same program and flag. The flag is used only for tar rules.
struct ExtractionRule {
  std::vector<std::string_view> suffixes;
  std::string_view program;
  std::string_view flag;
};

// First match wins, so ".zip" and ".tar" are tested before the compressed tar suffixes.
const std::array<ExtractionRule, 5>& extraction_rules() {
  // For example, "Backup.TAR.GZ" lowers to "backup.tar.gz", ends with neither ".zip" nor ".tar",
  // and so matches the third rule, giving tar -xzf.
  static const std::array<ExtractionRule, 5> rules = {{
      {{".zip"}, "unzip", "-o"},
      {{".tar"}, "tar", "-xf"},
      {{".tar.gz", ".tgz"}, "tar", "-xzf"},
      {{".tar.bz2", ".tbz", ".tbz2"}, "tar", "-xjf"},
      {{".tar.xz", ".txz"}, "tar", "-xJf"},
  }};
  return rules;
}

// Only a leading '-' is rewritten, so "-x.zip" becomes "./-x.zip"; absolute paths start with '/'
// and are left as they are.
std::string not_an_option(const std::string& path) {
  return path.starts_with('-') ? "./" + path : path;
}

struct SplitPath {
  std::string parent;  // empty when the path names no folder above the component
  std::string name;
};

// The last component the way the source is named to an archiver: trailing "/" and "/."
// are not components ("docs/" is docs), while "..", "." and "/" have no name.
std::optional<SplitPath> split_last_component(std::string_view path) {
  // Example: "a/b//./" loses its "/" to become "a/b//.", then its "/." to become "a/b/", then its
  // "/" to become "a/b". A lone "/" stays, because its size is 1, and is then rejected for having
  // no name.
  while (true) {
    if (path.size() > 1 && path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
    } else {
      break;
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // Extra slashes before the name are dropped ("a//b" gives parent "a"), and a name directly under
  // the root ("/etc") gets parent "/".
  std::string_view parent = slash == std::string_view::npos ? "" : path.substr(0, slash);
  while (parent.size() > 1 && parent.ends_with('/')) parent.remove_suffix(1);
  if (parent.empty() && slash != std::string_view::npos) parent = "/";
  return SplitPath{std::string(parent), std::string(name)};
}

// Stores the field through a pointer to member, so one template serves all three string fields. A
// non-string value returns the reader's error.
template <auto Member>
connections::RecordField<CompressRequest> text_field(std::string_view name) {
  return {name, true, [](const Json& value, CompressRequest& out) -> Result<void> {
            auto text = read_json_as<std::string>(value);
            if (!text) return unexpected(std::move(text).error());
            out.*Member = std::move(*text);
            return {};
          }};
}

}  // namespace

std::string lowered_archive_name(const std::string& archive_path) {
  auto split = split_last_component(archive_path);
  // A name that is not UTF-8 becomes empty and so matches no suffix.
  if (!split || !is_valid_utf8(split->name)) return {};
  for (char& ch : split->name) {
    // Only ASCII letters change; other bytes, including those of multi-byte UTF-8 characters, stay
    // as they are.
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return split->name;
}

std::optional<ArchiveInvocation> extraction_invocation(const std::string& archive_path,
                                                       const std::string& dest_dir) {
  const std::string name = lowered_archive_name(archive_path);
  for (const ExtractionRule& rule : extraction_rules()) {
    for (std::string_view suffix : rule.suffixes) {
      if (!name.ends_with(suffix)) continue;
      // The suffix is tested on the lowered name, but the arguments use the paths exactly as
      // given.
      const std::string archive = not_an_option(archive_path);
      const std::string dest = not_an_option(dest_dir);
      // unzip already leaves owners (-X) and set-uid bits (-K) behind unless asked; tar as
      // root keeps both by default, so it is told not to and takes the umask instead.
      if (rule.program == "unzip") {
        // unzip's -o overwrites existing files without asking, and -d names the target folder.
        return ArchiveInvocation{"unzip", {"-o", archive, "-d", dest}, std::nullopt};
      }
      return ArchiveInvocation{
          "tar",
          {std::string(rule.flag), archive, "--no-same-owner", "--no-same-permissions", "-C", dest},
          std::nullopt};
    }
  }
  return std::nullopt;
}

Result<ArchiveInvocation> compression_invocation(const std::string& src_path,
                                                 const std::string& archive_path,
                                                 const std::string& format) {
  auto split = split_last_component(src_path);
  if (!split || !is_valid_utf8(split->name)) {
    return unexpected(std::string("archive.source_filename_unparseable"));
  }
  const std::string& name = split->name;
  // A bare name gets ".", so "notes" in format "tar.gz" gives tar -czf <archive> -C . -- notes.
  const std::string parent = split->parent.empty() ? "." : split->parent;
  const std::string archive = not_an_option(archive_path);
  if (format == "tar.gz") {
    return ArchiveInvocation{
        "tar", {"-czf", archive, "-C", not_an_option(parent), "--", name}, parent};
  }
  // -r takes a folder's contents recursively.
  if (format == "zip") return ArchiveInvocation{"zip", {"-r", archive, "--", name}, parent};
  return unexpected("archive.unsupported_format: " + format);
}

Result<CompressRequest> CompressRequest::from_json(const Json& value) {
  static const std::array<connections::RecordField<CompressRequest>, 3> fields = {
      text_field<&CompressRequest::srcPath>("srcPath"),
      text_field<&CompressRequest::archivePath>("archivePath"),
      text_field<&CompressRequest::format>("format"),
  };
  // Fields start from a default CompressRequest and are filled in by the record reader.
  return connections::read_record(value, kRecordName, fields, CompressRequest{});
}

}  // namespace ombrel::files
