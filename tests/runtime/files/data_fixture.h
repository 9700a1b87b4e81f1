// Test support for the data file layer: a temporary directory, a halt handler that records the
// stop instead of writing it, and opening a data file the way OPEN does (read/write, deny-write).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_file.h"
#include "runtime/core/errors.h"
#include "runtime/files/data_file.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/open_file_table.h"

namespace vd::testing_files {

struct Halted {
  std::string where;
  int number = 0;
};

inline Halted& last_halt() {
  static Halted h;
  return h;
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vd_data_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    open_files().reset();
    error_state().reset();
    last_halt() = {};
    set_halt_handler([](std::string_view where, int number) {
      last_halt() = {std::string(where), number};
      end_program(255);
    });
    platform::LocalTime t{2024, 5, 17, 13, 45, 12, 34};
    platform::set_fixed_time(&t);
  }
  void TearDown() override {
    platform::dos_close_all();
    open_files().reset();
    set_halt_handler(nullptr);
    platform::set_fixed_time(nullptr);
    std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Creates the file and opens it as OPEN does; failures make the test fail.
  void create_and_open(DataFile& f, const std::string& name) {
    ASSERT_FALSE(create_data_file(f, path(name), nullptr));
    ASSERT_EQ(open(f, name).error, 0);
  }

  // Opens with read/write deny-write access, registers and verifies.
  FileFailure open(DataFile& f, const std::string& name) {
    f.reset();
    int handle = -1;
    if (int e = platform::dos_open(path(name), 0x22, handle)) return {e, FileRole::Data, 0, path(name)};
    open_files().add(path(name), handle, OpenKind::File, &f);
    f.handle = handle;
    f.path = path(name);
    OpenResult r = read_and_verify(f, 0x22);
    if (r.failure) {
      open_files().remove(handle);
      platform::dos_close(handle);
      f.handle = -1;
      return r.failure;
    }
    if (r.rewrite_header) write_header(f);
    f.open_state = open_state::kOpened;
    return {};
  }

  std::string dir_;
};

// The same with the directory as the current directory, where the statements find the
// application's files, and the file engine fresh.
class CurrentDirTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    reset_file_engine();
  }
  void TearDown() override {
    reset_file_engine();
    std::filesystem::current_path(old_cwd_);
    DataDirTest::TearDown();
  }
  std::filesystem::path old_cwd_;
};

// Runs body and expects it to stop the program with number.
template <typename Body>
void expect_halt(Body body, int number) {
  try {
    body();
    ADD_FAILURE() << "no halt, expected " << number;
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
    EXPECT_EQ(last_halt().number, number) << last_halt().where;
  }
}

}  // namespace vd::testing_files
