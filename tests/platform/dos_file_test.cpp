/*
 * Exercises the handle-based file calls against real files: open or create, then read, write, seek
 * and size, then close, with 0 for success or a DOS error number as the result. Positions and
 * access rights are checked through the handle, while contents are often read back from disk by a
 * separate stream, sometimes with the handle still open. Each test works in a fresh temporary
 * directory made current, because the names given to the calls are relative and are matched
 * without regard to case.
 */
#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

class DosFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-dos-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl);
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    dos_error_state().reset();
  }
  void TearDown() override {
    // Some tests leave handles open, as does one that stops at a failed ASSERT. Closing them here
    // lets the next test count on getting kFirstHandle again.
    dos_close_all();
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  static int write(int h, const std::string& s) {
    size_t done = 0;
    return dos_write(h, s.data(), s.size(), done);
  }
  // Returns just the bytes that arrived, so a short read shows as a shorter string and the end of
  // the file as an empty one.
  static std::string read(int h, size_t n) {
    std::string s(n, '\0');
    size_t done = 0;
    EXPECT_EQ(dos_read(h, s.data(), n, done), 0);
    s.resize(done);
    return s;
  }

  fs::path root_, old_cwd_;
};

TEST_F(DosFile, CreatesWritesSeeksReadsAndSizes) {
  int h = 0;
  ASSERT_EQ(dos_create("CARDS.TXT", h), 0);
  EXPECT_EQ(h, kFirstHandle);
  EXPECT_EQ(write(h, "Last Name\r\n"), 0);
  EXPECT_EQ(write(h, "Ruth\r\n"), 0);
  uint64_t size = 0, pos = 0;
  EXPECT_EQ(dos_file_size(h, size), 0);
  EXPECT_EQ(size, 17u);

  EXPECT_EQ(dos_seek(h, 5, Origin::start, pos), 0);
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(read(h, 4), "Name");
  // Reading 4 bytes from 5 left the position at 9; 2 more skip the CR and LF and reach the second
  // line at 11.
  EXPECT_EQ(dos_seek(h, 2, Origin::current, pos), 0);
  EXPECT_EQ(pos, 11u);
  EXPECT_EQ(read(h, 100), "Ruth\r\n");  // short at the end of the file
  EXPECT_EQ(read(h, 10), "");
  EXPECT_EQ(dos_seek(h, -6, Origin::end, pos), 0);
  EXPECT_EQ(pos, 11u);
  EXPECT_EQ(dos_seek(h, -1, Origin::start, pos), 1);
  EXPECT_EQ(dos_commit(h), 0);
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(contents(root_ / "CARDS.TXT"), "Last Name\r\nRuth\r\n");
  EXPECT_EQ(dos_close(h), 6);  // closed already
}

TEST_F(DosFile, ReadsAndWritesAtAnOffsetWithoutMovingThePosition) {
  int h = 0;
  ASSERT_EQ(dos_create("CARDS.TXT", h), 0);
  EXPECT_EQ(write(h, "Last Name\r\n"), 0);
  size_t done = 0;
  EXPECT_EQ(dos_write_at(h, 5, "Game", 4, done), 0);
  EXPECT_EQ(done, 4u);
  char got[8] = {};
  EXPECT_EQ(dos_read_at(h, 5, got, 8, done), 0);
  EXPECT_EQ(std::string(got, done), "Game\r\n");  // short at the end of the file
  uint64_t pos = 0;
  // Moving by 0 only reports the position: still 11, where the first write ended, despite the
  // write and read at 5.
  EXPECT_EQ(dos_seek(h, 0, Origin::current, pos), 0);
  EXPECT_EQ(pos, 11u);
  EXPECT_EQ(dos_write_at(h, 20, "X", 1, done), 0);  // past the end: the gap reads as zero bytes
  uint64_t size = 0;
  EXPECT_EQ(dos_file_size(h, size), 0);
  EXPECT_EQ(size, 21u);
  EXPECT_EQ(dos_read_at(99, 0, got, 1, done), 6);
  EXPECT_EQ(dos_close(h), 0);
  ASSERT_EQ(dos_open("CARDS.TXT", Access::read, Share::deny_none, h), 0);
  EXPECT_EQ(dos_write_at(h, 0, "x", 1, done), 5);  // a handle opened for reading cannot write
  EXPECT_EQ(dos_close(h), 0);
}

TEST_F(DosFile, CreateTruncatesTheFileThatMatchesRegardlessOfCase) {
  put(root_ / "cards.txt", "old contents");
  int h = 0;
  ASSERT_EQ(dos_create("CARDS.TXT", h), 0);
  ASSERT_EQ(dos_close(h), 0);
  EXPECT_FALSE(fs::exists(root_ / "CARDS.TXT"));
  EXPECT_EQ(fs::file_size(root_ / "cards.txt"), 0u);
}

TEST_F(DosFile, WritingNothingSetsTheSizeToThePosition) {
  put(root_ / "F.DAT", "0123456789");
  int h = 0;
  uint64_t pos = 0, size = 0;
  ASSERT_EQ(dos_open("f.dat", Access::read_write, Share::deny_write, h), 0);
  ASSERT_EQ(dos_seek(h, 4, Origin::start, pos), 0);
  // A write of no bytes is the DOS way to cut a file: with the position at 4, "0123" is what
  // remains.
  ASSERT_EQ(write(h, ""), 0);
  EXPECT_EQ(contents(root_ / "F.DAT"), "0123");
  ASSERT_EQ(dos_set_size(h, 6), 0);  // extended with zero bytes
  EXPECT_EQ(contents(root_ / "F.DAT"), std::string("0123\0\0", 6));
  ASSERT_EQ(dos_file_size(h, size), 0);
  EXPECT_EQ(size, 6u);
}

TEST_F(DosFile, ChecksTheAccessOfEachHandle) {
  put(root_ / "F.DAT", "abc");
  int r = 0, w = 0;
  ASSERT_EQ(dos_open("F.DAT", Access::read, Share::deny_none, r), 0);
  ASSERT_EQ(dos_open("F.DAT", Access::write, Share::deny_none, w), 0);
  char b[4];
  size_t done = 0;
  EXPECT_EQ(dos_write(r, "x", 1, done), 5);
  EXPECT_EQ(dos_set_size(r, 0), 5);
  EXPECT_EQ(dos_read(w, b, 1, done), 5);
  EXPECT_EQ(dos_write(w, "x", 1, done), 0);
  // Both handles see one file but have their own positions: the write through w changed byte 0,
  // and r still reads from the start.
  EXPECT_EQ(read(r, 3), "xbc");
}

TEST_F(DosFile, RefusesWhatIsNoFileAndNamesThatAreMissing) {
  fs::create_directory(root_ / "Dir");
  int h = 0;
  EXPECT_EQ(dos_open("DIR", Access::read, Share::deny_none, h), 5);
  EXPECT_EQ(dos_create("DIR", h), 5);
  EXPECT_EQ(dos_open("MISSING.DAT", Access::read, Share::deny_none, h), 2);
  // A missing last part gives 2, a missing directory before it gives 3.
  EXPECT_EQ(dos_open("NODIR\\MISSING.DAT", Access::read, Share::deny_none, h), 3);
  EXPECT_EQ(dos_create("NODIR\\NEW.DAT", h), 3);
  EXPECT_EQ(dos_delete("MISSING.DAT"), 2);
  EXPECT_EQ(dos_delete("DIR"), 5);
  size_t done = 0;
  EXPECT_EQ(dos_read(99, nullptr, 0, done), 6);
}

TEST_F(DosFile, TakesTheDosOpenModeByte) {
  put(root_ / "F.DAT", "abc");
  struct Case {
    uint8_t mode;
    int error;
  };
  // The low three bits are the access, bit 3 is reserved, bits 4 to 6 are the sharing mode and bit
  // 7 is the inheritance flag. So 0x42 is read-write with deny-none, and 0xC2 adds only the flag.
  // The refused ones have access 3 (0x03), sharing mode 5 (0x52) or the reserved bit set (0x4A).
  for (auto [mode, error] : {Case{0x42, 0}, Case{0x22, 0}, Case{0x12, 0}, Case{0x40, 0}, Case{0x02, 0},
                             Case{0xC2, 0}, Case{0x03, 12}, Case{0x52, 12}, Case{0x4A, 12}}) {
    int h = 0;
    EXPECT_EQ(dos_open("F.DAT", mode, h), error) << int(mode);
    if (error == 0) {
      // Closed before the next case, since an open handle that denies sharing, as 0x12 does, could
      // make the next open fail.
      EXPECT_EQ(dos_close(h), 0);
    }
  }
}

TEST_F(DosFile, GivesTheLowestFreeHandleAndRunsOutAtTheLimit) {
  put(root_ / "F.DAT", "abc");
  std::vector<int> handles;
  int h = 0;
  for (int i = 0; i < kMaxHandles; ++i) {
    ASSERT_EQ(dos_open("F.DAT", Access::read, Share::deny_none, h), 0) << i;
    handles.push_back(h);
  }
  EXPECT_EQ(handles.front(), kFirstHandle);
  EXPECT_EQ(handles.back(), kFirstHandle + kMaxHandles - 1);
  EXPECT_EQ(dos_open("F.DAT", Access::read, Share::deny_none, h), 4);
  // Frees a slot in the middle of a full table, so the next open can succeed only by reusing it.
  ASSERT_EQ(dos_close(handles[3]), 0);
  ASSERT_EQ(dos_open("F.DAT", Access::read, Share::deny_none, h), 0);
  EXPECT_EQ(h, handles[3]);
}

TEST_F(DosFile, ADuplicateSharesThePositionAndClosingItCommits) {
  put(root_ / "F.DAT", "abcdef");
  int h = 0, d = 0;
  ASSERT_EQ(dos_open("F.DAT", Access::read_write, Share::deny_write, h), 0);
  ASSERT_EQ(dos_duplicate(h, d), 0);
  EXPECT_NE(d, h);
  EXPECT_EQ(read(h, 2), "ab");
  // The duplicate goes on where the original stopped, and the original later goes on after the
  // duplicate, at "ef".
  EXPECT_EQ(read(d, 2), "cd");
  EXPECT_EQ(dos_close(d), 0);
  EXPECT_EQ(read(h, 2), "ef");  // the original stays open
  EXPECT_EQ(dos_close(h), 0);
}

TEST_F(DosFile, DeletesAndRenames) {
  put(root_ / "a.dat", "A");
  put(root_ / "b.dat", "B");
  EXPECT_EQ(dos_rename("A.DAT", "B.DAT"), 5);  // never over another file
  EXPECT_EQ(dos_rename("A.DAT", "C.DAT"), 0);
  EXPECT_EQ(contents(root_ / "C.DAT"), "A");
  // The new name matches the file itself when case is ignored, so this must not be refused as a
  // rename over another file.
  EXPECT_EQ(dos_rename("c.dat", "c.Dat"), 0);  // a change of case only
  EXPECT_TRUE(fs::exists(root_ / "c.Dat"));
  EXPECT_FALSE(fs::exists(root_ / "C.DAT"));
  EXPECT_EQ(dos_rename("MISSING", "X"), 2);
  EXPECT_EQ(dos_delete("B.DAT"), 0);
  EXPECT_FALSE(fs::exists(root_ / "b.dat"));
}

}  // namespace
}  // namespace vd::platform
