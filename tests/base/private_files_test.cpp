/*
 * Checks, against the real file system, that files and folders end up accessible to their owner
 * alone. One test covers the process-wide creation mask, the others the making or tightening of a
 * folder at a given path. Each works inside its own temporary folder, removed when the test ends,
 * and reads modes back from disk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/private_files.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// Uses lstat so that a link reports its own mode instead of its target's. The mask strips the file
// type and keeps the permission, set-id and sticky bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

struct TempFolder {
  TempFolder() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer.
    std::string pattern = (fs::temp_directory_path() / "quorvane-private-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    // The overload taking an error code is used so that a failed cleanup does not throw out of the
    // destructor.
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// Every test runs in a process of its own (ctest), so the process's mask changes nowhere else.
TEST(PrivateFiles, WhatTheProcessCreatesAfterwardsIsTheUsersAlone) {
  TempFolder temp;
  // Starts from a known mask, whatever the caller's was, and keeps the old one to put back at the
  // end.
  const mode_t users = umask(022);
  EXPECT_FALSE(creation_mask_for_children().has_value());
  make_created_files_private();
  make_created_files_private();  // idempotent: the mask the process started with stays kept
  EXPECT_EQ(creation_mask_for_children(), std::optional<mode_t>(022));
  // The requested 0666 is cut by the mask in force: 077 leaves 0600, whereas 022 would have left
  // 0644.
  const int fd = open((temp.path / "file").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(mode_of(temp.path / "file"), 0600u);
  ASSERT_EQ(mkdir((temp.path / "folder").c_str(), 0777), 0);
  EXPECT_EQ(mode_of(temp.path / "folder"), 0700u);
  umask(users);
}

TEST(PrivateFiles, AFolderIsMadeWithItsMissingParentsPrivate) {
  TempFolder temp;
  const fs::path folder = temp.path / "share" / "com.example.app";
  ASSERT_TRUE(make_private_folder(folder.string()).has_value());
  EXPECT_EQ(mode_of(temp.path / "share"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  // Trailing and doubled separators name the same folder.
  EXPECT_TRUE(make_private_folder((temp.path / "share//com.example.app/").string()).has_value());
}

TEST(PrivateFiles, AFolderLeftOpenByAnEarlierRunIsClosedWithItsContentsKept) {
  TempFolder temp;
  const fs::path folder = temp.path / "com.example.app";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // mkdir's mode is reduced by the process mask, so chmod sets the open mode exactly.
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  // The temporary stream is closed at the end of the statement, so the text is on file before the
  // folder is changed.
  std::ofstream(folder / "cookies.sqlite") << "kept";
  ASSERT_TRUE(make_private_folder(folder.string()).has_value());
  EXPECT_EQ(mode_of(folder), 0700u);
  std::ifstream kept(folder / "cookies.sqlite");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
}

TEST(PrivateFiles, NoLinkAndNoFileIsTakenForTheFolder) {
  TempFolder temp;
  const fs::path elsewhere = temp.path / "elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
  fs::create_directory_symlink(elsewhere, temp.path / "link");
  auto linked = make_private_folder((temp.path / "link").string());
  ASSERT_FALSE(linked.has_value());
  EXPECT_NE(linked.error().find("cannot open the folder"), std::string::npos) << linked.error();
  // The link's target keeps its mode, which shows the link was not followed.
  EXPECT_EQ(mode_of(elsewhere), 0755u);

  std::ofstream(temp.path / "file") << "x";
  auto file = make_private_folder((temp.path / "file").string());
  ASSERT_FALSE(file.has_value());
  EXPECT_NE(file.error().find("cannot open the folder"), std::string::npos) << file.error();
  EXPECT_FALSE(make_private_folder("relative/folder").has_value());
}

}  // namespace
}  // namespace base
