// The application on the virtual console, in an empty temporary directory that is the current
// directory, with every run-time state fresh; and another station that holds a file shared.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/globals.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/virtual_console.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"
#include "runtime/files/file_statements.h"
#include "runtime/screen/help_state.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/video_state.h"
#include "runtime/screen/window.h"

namespace vd::app {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vd_app_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    platform::install_console(&con);
    reset_states();
  }
  void TearDown() override {
    reset_file_engine();
    set_not_built_notice(nullptr);
    set_halt_handler(nullptr);
    platform::install_console(nullptr);
    reset_states();
    platform::set_fixed_time(nullptr);
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static void reset_states() {
    window_state().reset();
    video_state().reset();
    video_state().blank_delay = 0;
    input_state().reset();
    help_state().reset();
    platform::conventional_memory().reset();
    reset_file_engine();
    error_state().reset();
    run_settings().reset();
    reset_globals();
  }

  platform::VirtualConsole con;
  std::filesystem::path dir_, old_;
};

// Another station (a forked child) that has the file open shared until this goes away.
class StationHolding {
 public:
  explicit StationHolding(DeclaredFile& file) {
    if (pipe(ready_) != 0 || pipe(done_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      char c = share(file) == 0 ? 'y' : 'n';
      (void)!::write(ready_[1], &c, 1);
      (void)!::read(done_[0], &c, 1);
      _exit(0);
    }
    char c = 0;
    sharing_ = ::read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  ~StationHolding() {
    if (child_ <= 0) return;
    (void)!::write(done_[1], "x", 1);
    waitpid(child_, nullptr, 0);
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) ::close(fd);
  }
  bool sharing() const { return sharing_; }

 private:
  int ready_[2] = {-1, -1}, done_[2] = {-1, -1};
  pid_t child_ = -1;
  bool sharing_ = false;
};

}  // namespace vd::app
