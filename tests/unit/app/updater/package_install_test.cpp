#include "app/updater/package_install.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace ombrel::app {
namespace {
namespace fs = std::filesystem;

struct Entry {
  std::string path;
  mode_t type;
  mode_t perm;
  std::string content;  // a file's bytes, or a link's target
  bool hard_link;
};

Entry file(std::string path, std::string content, mode_t perm = 0644) {
  return {std::move(path), AE_IFREG, perm, std::move(content), false};
}
Entry folder(std::string path) { return {std::move(path), AE_IFDIR, 0755, "", false}; }
Entry symlink_to(std::string path, std::string target) {
  return {std::move(path), AE_IFLNK, 0777, std::move(target), false};
}
Entry hard_link_to(std::string path, std::string target) {
  return {std::move(path), AE_IFREG, 0644, std::move(target), true};
}
Entry special(std::string path, mode_t type) { return {std::move(path), type, 0644, "", false}; }

std::string tar_gz(const std::vector<Entry>& entries) {
  std::string out;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open(
      writer, &out, nullptr,
      [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (e.hard_link) {
      archive_entry_set_hardlink(entry, e.content.c_str());
    } else if (e.type == AE_IFLNK) {
      archive_entry_set_symlink(entry, e.content.c_str());
    } else if (e.type == AE_IFREG) {
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(writer, entry);
    if (e.type == AE_IFREG && !e.hard_link)
      archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The installer reads packages from a file, read from its start whatever its offset.
Result<void> install_bytes(const std::string& package, const fs::path& install_dir) {
  UniqueFd file(::memfd_create("package", MFD_CLOEXEC));
  if (!file ||
      ::write(file.get(), package.data(), package.size()) != static_cast<ssize_t>(package.size()))
    return unexpected(std::string("cannot hold the package"));
  return install_update_package(file.get(), install_dir);
}

// Every path under `root` with its kind, mode and content (or link target).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    lstat(item.path().c_str(), &info);
    std::string what = std::to_string(info.st_mode) + ":";
    if (item.is_symlink()) {
      what += fs::read_symlink(item.path()).string();
    } else if (item.is_regular_file()) {
      std::ifstream in(item.path(), std::ios::binary);
      what += std::string(std::istreambuf_iterator<char>(in), {});
    }
    seen[item.path().lexically_relative(root).string()] = what;
  }
  return seen;
}

class PackageInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = fs::temp_directory_path() /
              ("ombrel-install-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(parent_);
    install_ = parent_ / "app";
    write_file(install_ / "ombrel.install", "");
    write_file(install_ / "old-program", "old");
    write_file(install_ / "share" / "old-data", "old data");
  }
  void TearDown() override { fs::remove_all(parent_); }

  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(parent_))
      names.push_back(item.path().filename());
    return names;
  }

  fs::path parent_;
  fs::path install_;
};

TEST_F(PackageInstall, ReplacesTheContentWithTheTopFolderDropped) {
  const std::string package = tar_gz({
      folder("ombrel-0.9.0/"),
      file("ombrel-0.9.0/ombrel.install", ""),
      file("ombrel-0.9.0/bin/ombrel", "#!/bin/sh\n", 04755),
      file("ombrel-0.9.0/share/notes.txt", "new"),
      symlink_to("ombrel-0.9.0/share/current", "../bin/ombrel"),
  });
  auto installed = install_bytes(package, install_);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  const auto after = snapshot(install_);
  EXPECT_EQ(after.count("old-program"), 0u);
  EXPECT_EQ(after.count("share/old-data"), 0u);
  EXPECT_EQ(after.at("share/notes.txt"), std::to_string(S_IFREG | 0644) + ":new");
  // The set-user-id bit is not restored.
  EXPECT_EQ(after.at("bin/ombrel"), std::to_string(S_IFREG | 0755) + ":#!/bin/sh\n");
  EXPECT_EQ(after.at("share/current"), std::to_string(S_IFLNK | 0777) + ":../bin/ombrel");
  EXPECT_TRUE(after.contains("ombrel.install"));
  EXPECT_EQ(siblings(), std::vector<std::string>{"app"});
}

TEST_F(PackageInstall, RefusedPackagesLeaveTheInstalledCopyAsItWas) {
  const std::vector<std::pair<std::string, std::vector<Entry>>> refused = {
      {"dot-dot", {file("top/../escaped", "x")}},
      {"absolute", {file("/tmp/ombrel-absolute-entry", "x")}},
      {"hard link", {file("top/a", "x"), hard_link_to("top/b", "top/a")}},
      {"device", {special("top/dev", AE_IFCHR)}},
      {"fifo", {special("top/fifo", AE_IFIFO)}},
      {"link out", {symlink_to("top/lib/up", "../../..")}},
      {"absolute link", {symlink_to("top/passwd", "/etc/passwd")}},
      // A good entry first: the refusal comes after something was already unpacked.
      {"late refusal", {file("top/fine", "x"), file("top/sub/../../escaped", "x")}},
  };
  const auto before = snapshot(install_);
  for (const auto& [name, entries] : refused) {
    auto installed = install_bytes(tar_gz(entries), install_);
    EXPECT_FALSE(installed.has_value()) << name;
    EXPECT_EQ(snapshot(install_), before) << name;
    EXPECT_EQ(siblings(), std::vector<std::string>{"app"}) << name;
  }
  EXPECT_FALSE(fs::exists("/tmp/ombrel-absolute-entry"));
  EXPECT_FALSE(fs::exists(parent_ / "escaped"));

  EXPECT_FALSE(install_bytes("not a package", install_).has_value());
  EXPECT_EQ(snapshot(install_), before);
  EXPECT_EQ(siblings(), std::vector<std::string>{"app"});
}

TEST_F(PackageInstall, OnlyACopyWithTheMarkerIsAnInstalledOne) {
  auto found = installed_copy_dir(install_ / "ombrel");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, install_);
  fs::remove(install_ / "ombrel.install");
  auto missing = installed_copy_dir(install_ / "ombrel");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "not an installed copy: " + install_.string());
}

}  // namespace
}  // namespace ombrel::app
