// The detached launch with the recording opener: a session of its own, the null device on
// 0/1/2, nothing else inherited, no zombie left, and the system's error when the program
// cannot be started.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/environment.h"
#include "base/private_files.h"
#include "services/opener/launcher.h"
#include "tests/services/recording.h"

namespace services::opener {
namespace {

using testing::RecordingFolder;

// Children of this process, zombies included, from /proc.
std::vector<std::string> child_states() {
  std::vector<std::string> states;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close_paren = text.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(text.substr(close_paren + 2));
    std::string state;
    int parent = 0;
    fields >> state >> parent;
    if (parent == getpid()) states.push_back(state);
  }
  closedir(proc);
  return states;
}

TEST(Launcher, StartsDetachedWithEachValueAsOneArgument) {
  RecordingFolder folder;
  // A descriptor without O_CLOEXEC, as a library might leave one: the program must not get it.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  auto started = launch_detached(QUORVANE_RECORDING_OPENER, {"https://example.com/a b", "", "-a"});
  close(leaked);
  ASSERT_TRUE(started.has_value()) << started.error();

  auto records = folder.wait_for(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].arguments, (std::vector<std::string>{"https://example.com/a b", "", "-a"}));
  EXPECT_TRUE(records[0].session_leader);
  EXPECT_EQ(records[0].fd0, "/dev/null");
  EXPECT_EQ(records[0].fd1, "/dev/null");
  EXPECT_EQ(records[0].fd2, "/dev/null");
  EXPECT_EQ(records[0].other_fds, 0);
  // The intermediate process is reaped and the final one is not ours: no child, no zombie.
  EXPECT_EQ(child_states(), std::vector<std::string>{});
}

TEST(Launcher, TheProgramsEndCanBeWatched) {
  auto started = launch_detached("/bin/true", {});
  ASSERT_TRUE(started.has_value()) << started.error();
  if (started->state() == ProgramEnd::State::Ended) return;  // already gone and reaped
  ASSERT_EQ(started->state(), ProgramEnd::State::Watched);
  pollfd ended{started->fd(), POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 20000), 1);
}

struct FailureCase {
  const char* name;
  std::string program;
  std::string error;
};

const FailureCase kFailures[] = {
    {"Missing", "/nonexistent/opener", "No such file or directory (os error 2)"},
    {"NotExecutable", "/etc/passwd", "Permission denied (os error 13)"},
    {"Folder", "/tmp", "Permission denied (os error 13)"},
};

class LaunchFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LaunchFailure, ReportsTheSystemError) {
  auto started = launch_detached(GetParam().program, {"https://example.com/"});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), GetParam().error);
  EXPECT_EQ(child_states(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Launcher, LaunchFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Launcher, RefusesAnArgumentThatANulWouldCut) {
  RecordingFolder folder;
  auto started = launch_detached(QUORVANE_RECORDING_OPENER, {std::string("https://a/\0b", 11)});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(folder.records().size(), 0u);
}

TEST(Launcher, GivesTheProgramTheEnvironmentThisProcessWasStartedWith) {
  ASSERT_EQ(setenv("QUORVANE_LAUNCH_TEST_INHERITED", "kept", 1), 0);
  ASSERT_TRUE(base::set_for_this_process("QUORVANE_LAUNCH_TEST_OWN", "1"));
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / "launch-environment";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path written = folder / "env";
  // The shell writes elsewhere and renames, so that a file seen is a file complete.
  auto started =
      launch_detached("/bin/sh", {"-c", "env > \"$0.part\" && mv \"$0.part\" \"$0\"", written.string()});
  ASSERT_TRUE(started.has_value()) << started.error();
  for (int i = 0; i < 500 && !std::filesystem::exists(written); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(written);
  const std::string text = "\n" + std::string((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(text.size(), 1u) << "the program wrote no environment";
  EXPECT_NE(text.find("\nQUORVANE_LAUNCH_TEST_INHERITED=kept\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("QUORVANE_LAUNCH_TEST_OWN"), std::string::npos) << text;
  std::filesystem::remove_all(folder);
}

// This program makes what it writes private; a browser it starts is the user's, and saves with
// the mask the user gave.
TEST(Launcher, TheProgramStartsWithTheUsersCreationMask) {
  RecordingFolder folder;
  const mode_t users = umask(022);
  base::make_created_files_private();
  const mode_t ours = umask(0);
  umask(ours);
  EXPECT_EQ(ours, 077u);
  auto started = launch_detached(QUORVANE_RECORDING_OPENER, {"https://example.com/"});
  ASSERT_TRUE(started.has_value()) << started.error();
  auto records = folder.wait_for(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].umask, 022);
  umask(users);
}

}  // namespace
}  // namespace services::opener
