// The lock stations of one directory agree on: one holder at a time across processes, waited
// for without polling, and no lock file left behind.
#include "platform/directory_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace vd::platform {
namespace {

class DirectoryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-dirlock-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = (dir_ / ".lock").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(DirectoryLockTest, OneHolderAtATimeAndNoFileLeft) {
  // Children each take the lock and note in a shared file that they are inside; a second one
  // inside at the same time would find the mark.
  const std::string inside = (dir_ / "inside").string();
  constexpr int kStations = 6;
  pid_t pids[kStations];
  for (pid_t& pid : pids) {
    pid = fork();
    if (pid == 0) {
      for (int round = 0; round < 20; ++round) {
        DirectoryLock lock(path_);
        if (!lock.held()) _exit(3);
        if (std::filesystem::exists(inside)) _exit(4);
        if (FILE* f = std::fopen(inside.c_str(), "w")) std::fclose(f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::filesystem::remove(inside);
      }
      _exit(0);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  }
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(DirectoryLockTest, ADirectoryWhereNothingCanBeMadeGivesNoLock) {
  DirectoryLock lock((dir_ / "missing" / ".lock").string());
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace vd::platform
