// A job appended whole or not at all, on real files: in a temporary directory, and on a small
// file system of its own (a tmpfs mounted here, as root) for a disk that fills.
#include "platform/staged_append.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos_error.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;
constexpr size_t kPage = 4096;

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Staged : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-staged-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    if (mounted_) umount(small_.c_str());
    fs::remove_all(dir_);
  }
  // A small file system below the directory; false when none can be mounted here.
  bool mount_small(const char* size) {
    small_ = dir_ / "small";
    fs::create_directory(small_);
    mounted_ = mount("tmpfs", small_.c_str(), "tmpfs", 0, size) == 0;
    return mounted_;
  }
  // Every page of the small file system but `left` taken.
  void fill_leaving(size_t left) {
    {
      std::ofstream filler(small_ / "FILLER", std::ios::binary);
      const std::string chunk(kPage, 'x');
      while (filler.write(chunk.data(), chunk.size())) filler.flush();
    }
    fs::resize_file(small_ / "FILLER", fs::file_size(small_ / "FILLER") - left * kPage);
  }
  static int job(StagedAppend& a, const fs::path& p, const std::string& bytes) {
    if (int e = a.open(p)) return e;
    const bool wrote = ::write(a.fd(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return a.finish(wrote);
  }
  size_t entries(const fs::path& d) const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(d)) ++n;
    return n;
  }
  fs::path dir_, small_;
  bool mounted_ = false;
};

TEST_F(Staged, AJobReachesTheFileOnlyWhenItEndsWell) {
  const fs::path f = dir_ / "OUT.PRN";
  StagedAppend a;
  ASSERT_EQ(a.open(f), 0);
  ASSERT_EQ(::write(a.fd(), "first", 5), 5);
  EXPECT_FALSE(fs::exists(f));  // nothing there while the job goes on
  EXPECT_EQ(a.finish(true), 0);
  EXPECT_EQ(contents(f), "first");
  EXPECT_EQ(job(a, f, " second"), 0);  // appended to the file that is there now
  EXPECT_EQ(contents(f), "first second");
  ASSERT_EQ(a.open(f), 0);
  ASSERT_EQ(::write(a.fd(), " dropped", 8), 8);
  EXPECT_EQ(a.finish(false), 0);  // a job that failed
  EXPECT_EQ(contents(f), "first second");
  EXPECT_EQ(entries(dir_), 1u) << "a work file was left";
}

TEST_F(Staged, ADeviceIsWrittenDirectly) {
  StagedAppend a;
  EXPECT_EQ(job(a, "/dev/null", "bytes"), 0);
  ASSERT_EQ(a.open("/dev/full"), 0);
  EXPECT_LT(::write(a.fd(), "x", 1), 0);
  EXPECT_EQ(a.finish(false), 0);
}

// A disk with no room for the job, and one with room for the work file but not for appending
// it: each time the file as it was, no work file, and the failure a full disk's.
TEST_F(Staged, AFullDiskLeavesTheFileAsItWas) {
  if (!mount_small("size=256k")) GTEST_SKIP() << "cannot mount a small file system here";
  const fs::path f = small_ / "OUT.PRN";
  const std::string before(2 * kPage, 'b');
  std::ofstream(f, std::ios::binary) << before;
  const std::string listing(2 * kPage + 100, 'L');  // three pages
  struct Case {
    const char* what;
    size_t pages_left;
    bool work_file_fits;
  };
  for (const Case& c : {Case{"no room at all", 0, false}, Case{"room for the work file, and one page more", 4, true}}) {
    fill_leaving(c.pages_left);
    StagedAppend a;
    dos_error_state().reset();
    ASSERT_EQ(a.open(f), 0) << c.what;
    const ssize_t n = ::write(a.fd(), listing.data(), listing.size());
    EXPECT_EQ(n == static_cast<ssize_t>(listing.size()), c.work_file_fits) << c.what;
    const int e = a.finish(n == static_cast<ssize_t>(listing.size()));
    if (n == static_cast<ssize_t>(listing.size())) {
      EXPECT_EQ(e, dos_err::kAccessDenied) << c.what;
      EXPECT_EQ(dos_error_state().extended_error, dos_err::kDiskFull) << c.what;
    }
    EXPECT_TRUE(contents(f) == before) << c.what << ": " << fs::file_size(f) << " bytes";
    EXPECT_EQ(entries(small_), 2u) << c.what << ": a work file was left";
    fs::remove(small_ / "FILLER");
  }
}

}  // namespace
}  // namespace vd::platform
