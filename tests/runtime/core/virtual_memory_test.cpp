/*
 * Checks how the CLAVM variables are read into areas and how the swap files behind them are made,
 * measured and removed. parse_area turns one value into a path, a size in bytes and a kind; set_up
 * looks the variables up through a callback and creates the files, and release deletes them. The
 * fixture gives its own VirtualMemory a real directory, while memory() is tested through the
 * global instance.
 */
#include "runtime/core/virtual_memory.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <vector>
#include <string>

namespace vd {
namespace {

namespace fs = std::filesystem;
using Kind = VirtualMemoryArea::Kind;

TEST(VirtualMemory, ParsesTheAreaVariables) {
  struct Case {
    const char* value;
    bool set_up;
    const char* path;
    uint32_t size;
    Kind kind;
  } cases[] = {
      {"MEMORY,64", true, "MEMORY\\VM", 65536, Kind::Allowance},
      {"memory\\,8,M", true, "memory\\VM", 8192, Kind::Allowance},
      {"C:\\TMP,100,m", true, "C:\\TMP\\VM", 102400, Kind::RamFile},
      {"D:\\SWAP\\,12", true, "D:\\SWAP\\VM", 12288, Kind::DiskFile},
      {"C:\\TMP", false, "", 0, Kind::DiskFile},
      // The settings count kilobytes in 16 bits: a negative size or one beyond is refused.
      {"MEMORY,65535", true, "MEMORY\\VM", 65535u * 1024u, Kind::Allowance},
      {"C:\\TMP,-100", false, "", 0, Kind::DiskFile},
      {"C:\\TMP,65536", false, "", 0, Kind::DiskFile},
      {"C:\\TMP,4194304,M", false, "", 0, Kind::DiskFile},
  };
  // MEMORY, in capitals or not, makes an allowance even with M behind it; with another path, M
  // makes a RAM file. 4194304 kilobytes are exactly 2 to the 32nd bytes, which 32 bits would hold
  // as 0, so the limit has to be judged in kilobytes.
  for (const auto& c : cases) {
    const auto r = parse_area(c.value);
    ASSERT_EQ(r.has_value(), c.set_up) << c.value;
    if (!r) continue;
    EXPECT_EQ(r->path, c.path);
    EXPECT_EQ(r->size, c.size);
    EXPECT_EQ(r->kind, c.kind) << c.value;
  }
}

class SwapFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process number and test name keep the directories of separate tests and runs apart.
    dir_ = fs::temp_directory_path() / ("vd_vm_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The files go first, then the mount that one test makes, because a mounted directory cannot
    // be removed. Where nothing is mounted, umount just fails.
    vm_.release();
    umount(dir_.c_str());
    fs::remove_all(dir_);
  }
  void set_up(std::map<std::string, std::string> env) {
    vm_.set_up([&](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
  }
  size_t files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
  fs::path dir_;
  VirtualMemory vm_;
};

TEST_F(SwapFiles, CreatedAtTheirSizeReportedAndRemovedAtExit) {
  set_up({{"CLAVM0", dir_.string() + ",100,m"}, {"CLAVM1", "MEMORY,64"}, {"CLAVM2", dir_.string()},
          {"CLAVM4", dir_.string() + "/,3"}});
  // CLAVM2 has no size and is passed over, and the unset CLAVM3 does not stop the search, so
  // CLAVM4 becomes the third area.
  ASSERT_EQ(vm_.areas().size(), 3u);
  EXPECT_EQ(vm_.areas()[0].kind, Kind::RamFile);
  std::vector<uintmax_t> sizes;
  for (const auto& f : fs::directory_iterator(dir_)) {
    EXPECT_EQ(f.path().filename().string().substr(0, 2), "VM");
    sizes.push_back(f.file_size());
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<uintmax_t>{3072, 102400}));
  EXPECT_EQ(vm_.areas()[1].size, 65536u);
  EXPECT_EQ(vm_.free_space(Kind::DiskFile), (std::pair<uint32_t, uint32_t>{3072, 3072}));
  EXPECT_EQ(vm_.free_space(Kind::RamFile), (std::pair<uint32_t, uint32_t>{102400, 102400}));
  EXPECT_EQ(files(), 2u);
  // memory() does not look at vm_, so the global instance needs an area of its own; it is released
  // again below.
  virtual_memory().set_up([&](const char* name) -> const char* {
    return std::string(name) == "CLAVM3" ? "MEMORY,1" : nullptr;
  });
  EXPECT_EQ(memory(0) % 16, 0);
  EXPECT_EQ(memory(1), memory(0));
  EXPECT_EQ(memory(2), 0);  // an allowance is not swap space
  EXPECT_EQ(memory(3), memory(0));
  EXPECT_EQ(memory(4), 0);
  virtual_memory().release();
  vm_.release();
  EXPECT_EQ(files(), 0u);
}

// The space is really reserved (blocks allocated, not a sparse file), and a negative size makes
// no file at all.
TEST_F(SwapFiles, TheSpaceIsReservedAndANegativeSizeMakesNoFile) {
  set_up({{"CLAVM0", dir_.string() + ",8192"}, {"CLAVM1", dir_.string() + ",-100"}});
  ASSERT_EQ(vm_.areas().size(), 1u);
  ASSERT_EQ(files(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(fs::directory_iterator(dir_)->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 8192 * 1024);
  // st_blocks counts units of 512 bytes; a sparse file would show the full st_size but fewer
  // blocks.
  EXPECT_GE(static_cast<uint64_t>(st.st_blocks) * 512, 8192u * 1024u);
}

TEST_F(SwapFiles, AFullDiskShrinksTheFileBy10240) {
  // Mounting needs privileges, so the test is skipped where it is refused.
  if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=20k") != 0) GTEST_SKIP() << "cannot mount a small file system here";
  set_up({{"CLAVM0", dir_.string() + ",25"}, {"CLAVM1", dir_.string() + ",12"}, {"CLAVM2", dir_.string() + ",9"}});
  // 25 KB does not fit in 20 KB, 15 KB does; 12 KB does not fit in what is left, 2 KB does; then
  // 9 KB fails and is below 10240: that file is deleted.
  ASSERT_EQ(vm_.areas().size(), 2u);
  // In bytes, 25600 less 10240 is 15360 and 12288 less 10240 is 2048, while 9216 is too small to
  // be cut.
  EXPECT_EQ(vm_.areas()[0].size, 15360u);
  EXPECT_EQ(vm_.areas()[1].size, 2048u);
  EXPECT_EQ(files(), 2u);
}

}  // namespace
}  // namespace vd
