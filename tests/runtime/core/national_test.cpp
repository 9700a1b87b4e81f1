/*
 * Checks how the global national block is loaded from OPTIONS.CTL and how it then affects
 * compare_text. Each file test writes a control file into the current directory or a PATH
 * directory, calls load_national_block and inspects the shared block. The last test needs no file
 * and reads the built-in texts from a block of its own.
 */
#include "runtime/core/national.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/core/value.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// Runs each case in a directory of its own with PATH pointing at a second one.
class NationalBlockFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs that happen at the same time out of each other's
    // directories.
    root_ = fs::temp_directory_path() / ("vd_national_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "cwd");
    fs::create_directories(root_ / "bin");
    old_cwd_ = fs::current_path();
    fs::current_path(root_ / "cwd");
    const char* path = std::getenv("PATH");
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned.
    old_path_ = path ? path : "";
    // The missing first directory makes the search carry on to the second PATH entry.
    setenv("PATH", ("/nonexistent:" + (root_ / "bin").string()).c_str(), 1);
    national_block().reset();
  }
  void TearDown() override {
    // Leaves the temporary directory before it is deleted, then resets the block so that a loaded
    // sequence can't leak into later tests.
    fs::current_path(old_cwd_);
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(root_);
    national_block().reset();
  }
  // An OPTIONS.CTL with the given signature whose collating sequence swaps A and B, cut to size.
  void write(const fs::path& where, uint16_t signature, size_t block_bytes = NationalBlock::kSize) {
    NationalBlock b;
    b.bytes()['A'] = 'B';
    b.bytes()['B'] = 'A';
    // Four header bytes come before the block: the signature, low byte first, and two zeros.
    std::string data = {static_cast<char>(signature & 0xFF), static_cast<char>(signature >> 8), 0, 0};
    data.append(reinterpret_cast<const char*>(b.bytes().data()), block_bytes);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(where / "OPTIONS.CTL", std::ios::binary) << data;
  }
  fs::path root_, old_cwd_;
  std::string old_path_;
};

TEST_F(NationalBlockFile, MissingFileKeepsTheBuiltInBlock) {
  load_national_block();
  EXPECT_FALSE(national_block().collating());
  EXPECT_EQ(compare_text("A", "B"), -1);
}

TEST_F(NationalBlockFile, CollatingSequenceFromTheCurrentDirectoryReordersText) {
  write(root_ / "cwd", 0xA786);
  load_national_block();
  EXPECT_TRUE(national_block().collating());
  EXPECT_EQ(compare_text("B", "A"), -1);
  EXPECT_EQ(compare_text("BZ", "AA"), -1);
}

TEST_F(NationalBlockFile, FoundAlongPath) {
  write(root_ / "bin", 0xA786);
  load_national_block();
  EXPECT_TRUE(national_block().collating());
}

TEST_F(NationalBlockFile, WrongSignatureChangesNothing) {
  write(root_ / "cwd", 0xA787);
  load_national_block();
  EXPECT_FALSE(national_block().collating());
  EXPECT_EQ(national_block().bytes()['A'], 'A');
}

TEST_F(NationalBlockFile, ShortReadKeepsWhatWasReadButNoCollating) {
  // 300 bytes reach past the entries for A and B at 65 and 66, so the swap arrives in the block
  // while text still compares in plain order.
  write(root_ / "cwd", 0xA786, 300);
  load_national_block();
  EXPECT_FALSE(national_block().collating());
  EXPECT_EQ(national_block().bytes()['A'], 'B');  // read over the block
  EXPECT_EQ(compare_text("A", "B"), -1);
}

TEST(NationalBlock, BuiltInTextsAtTheirOffsets) {
  const NationalBlock b;
  EXPECT_EQ(b.month_abbreviation(10), "OCT");
  EXPECT_EQ(b.month_name(9), "September");
  // Months outside 1 to 12 give three blanks.
  EXPECT_EQ(b.month_name(0), "   ");
  EXPECT_EQ(b.month_abbreviation(13), "   ");
  EXPECT_EQ(b.am_pm(false), "AM");
  EXPECT_EQ(b.am_pm(true), "PM");
  EXPECT_EQ(b.text_at(NationalBlock::kDeviceErrors + 50 * 8, 50), "Printer out of paper");
  EXPECT_EQ(b.text_at(NationalBlock::kChoices + 36 * 3, 36), "(F)ail   - Return error to program");
  EXPECT_EQ(b.text_at(NationalBlock::kAnswers, 4), "ARIF");
  EXPECT_EQ(b.text_at(NationalBlock::kNoHelpTopic, 36), "No help for this topic can be found");
}

}  // namespace
}  // namespace vd
