// A run-time on the virtual console, in a temporary directory of its own, at a fixed time.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/memory.h"
#include "platform/signals.h"
#include "platform/virtual_console.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"

namespace vd {

class MessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_console(&con);
    video_state().reset();
    run_settings().reset();
    error_state().reset();
    platform::dos_error_state().reset();
    platform::conventional_memory().reset();
    platform::take_break();
    platform::set_fixed_time(&kNow);
    old_dir_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/vd-message-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
    platform::set_fixed_time(nullptr);
    platform::install_console(nullptr);
    video_state().reset();
    run_settings().reset();
    error_state().reset();
  }
  // The characters of row r (1-based) from column c (1-based), n of them.
  std::string at(int r, int c, int n) const { return con.row_text(r - 1).substr(static_cast<size_t>(c - 1), static_cast<size_t>(n)); }
  uint8_t colour_at(int r, int c) const { return con.cell(r - 1, c - 1).attr; }
  // A screen with something on it, to see what a window restores.
  void fill_screen() {
    for (int r = 1; r <= 25; ++r) write_text(std::string(80, static_cast<char>('A' + r % 26)), r, 1, 0x17);
  }

  static inline const platform::LocalTime kNow{2001, 6, 15, 14, 5, 0, 0};
  platform::VirtualConsole con;
  std::filesystem::path old_dir_, dir_;
};

}  // namespace vd
