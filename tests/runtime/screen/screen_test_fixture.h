// A fixture for the screen structure tests: a virtual console, fresh video and window state and
// a fresh conventional memory; helpers that read the cells back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/virtual_console.h"
#include "runtime/core/errors.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"
#include "runtime/screen/window.h"

namespace vd {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_console(&con);
    window_state().reset();
    video_state().reset();
    platform::conventional_memory().reset();
    clear_error();
  }
  void TearDown() override {
    window_state().reset();
    video_state().reset();
    platform::conventional_memory().reset();
    platform::install_console(nullptr);
  }

  // Every cell different: character and colour from its position.
  void fill_pattern() {
    for (int r = 0; r < platform::kScreenRows; ++r)
      for (int c = 0; c < platform::kScreenColumns; ++c)
        con.cell(r, c) = platform::Cell{static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>((r * 7 + c) & 0x7F)};
  }
  std::vector<platform::Cell> cells() const {
    return std::vector<platform::Cell>(con.cells(), con.cells() + platform::kScreenRows * platform::kScreenColumns);
  }
  // 1-based, as the engine speaks.
  const platform::Cell& at(int row, int column) const { return con.cell(row - 1, column - 1); }
  std::string text(int row, int column, int n) const { return read_characters(row, column, n); }
  uint8_t attr(int row, int column) const { return at(row, column).attr; }

  platform::VirtualConsole con;
};

}  // namespace vd
