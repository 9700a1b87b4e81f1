/*
 * Checks how dBASE III headers are built and parsed, and how whole files are created and copied.
 * Every test runs in its own temporary directory, made current so that plain names like MODEL.DBF
 * land there, and under a fixed clock so that header dates are predictable. Expected headers are
 * spelled out by hand once; the create test then takes the header builder's output as its
 * reference. The copy tests look at the target's contents and at the number of directory entries,
 * so a half-written target or a leftover file both show up.
 */
#include "platform/dbase_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos_file.h"
#include "tests/support/hex.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

const LocalTime kDay{2026, 12, 21, 9, 30, 0, 0};

// A two-field layout small enough to spell out byte by byte.
const DbaseField kTwoFields[] = {{"NAME", 'C', 5, 0}, {"YEAR", 'N', 6, 2}};

// Builds the 32 bytes of one field by hand, independently of the code under test. The string
// starts as all NULs and replace() swaps equal lengths, so a short name stays NUL-padded up to the
// type at offset 11.
std::string descriptor(const std::string& name, char type, uint8_t length, uint8_t decimals) {
  std::string d(32, '\0');
  d.replace(0, name.size(), name);
  d[11] = type;
  d[16] = static_cast<char>(length);
  d[17] = static_cast<char>(decimals);
  return d;
}

class DbaseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-dbase-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl);
    old_ = fs::current_path();
    fs::current_path(root_);
    set_fixed_time(&kDay);
  }
  // The order matters: the current directory must leave the tree before it is removed, and a file
  // system mounted on "small" must go first because a mount point cannot be deleted. In tests that
  // mount nothing, umount just fails and its result is ignored.
  void TearDown() override {
    set_fixed_time(nullptr);
    dos_close_all();
    fs::current_path(old_);
    umount((root_ / "small").c_str());
    fs::remove_all(root_);
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  // Counts direct children only, without descending into subdirectories.
  size_t entries(const fs::path& dir) const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  fs::path root_, old_;
};

TEST_F(DbaseFiles, HeaderHasTheFormatsFieldsInOrder) {
  const std::vector<uint8_t> bytes = dbase_header_bytes(kTwoFields, 258, kDay);
  // The year is stored as 2026 - 1900 = 126 = 0x7E, and 258 = 0x0102 goes low byte first. The
  // header takes 32 + 2 * 32 + 1 = 97 bytes, a record 1 + 5 + 6 = 12 with its deletion flag.
  // Explicit lengths keep the NULs inside the literals.
  std::string expected = std::string("\x03\x7E\x0C\x15", 4) + std::string("\x02\x01\x00\x00", 4) +  // date, 258
                         std::string("\x61\x00\x0C\x00", 4) + std::string(17, '\0') +              // 97, 12
                         std::string("\x01\x00\x00", 3) +  // byte 29: the text is code page 437
                         descriptor("NAME", 'C', 5, 0) + descriptor("YEAR", 'N', 6, 2) + "\x0D";
  EXPECT_EQ(test::hex(bytes.data(), bytes.size()), test::hex(expected));
  EXPECT_EQ(dbase_header_length(kTwoFields), 97u);
  EXPECT_EQ(dbase_record_length(kTwoFields), 12u);

  DbaseHeader h;
  ASSERT_TRUE(parse_dbase_header(bytes.data(), bytes.size(), h));
  EXPECT_EQ(h.version, 3);
  EXPECT_EQ(h.year, 2026);
  EXPECT_EQ(h.month, 12);
  EXPECT_EQ(h.day, 21);
  EXPECT_EQ(h.records, 258u);
  EXPECT_EQ(h.header_length, 97);
  EXPECT_EQ(h.record_length, 12);
}

TEST_F(DbaseFiles, LayoutsTheFormatCannotHoldGiveNoHeader) {
  const DbaseField empty_name[] = {{"", 'C', 5, 0}};
  // Eleven characters fill the name bytes completely and leave no room for a closing NUL.
  const DbaseField long_name[] = {{"ELEVENCHARS", 'C', 5, 0}};
  const DbaseField no_length[] = {{"NAME", 'C', 0, 0}};
  for (std::span<const DbaseField> layout :
       {std::span<const DbaseField>{}, std::span<const DbaseField>(empty_name), std::span<const DbaseField>(long_name),
        std::span<const DbaseField>(no_length)})
    EXPECT_TRUE(dbase_header_bytes(layout, 0, kDay).empty());
  EXPECT_EQ(create_dbase_file("BAD.DBF", no_length), dos_err::kInvalidData);
  EXPECT_FALSE(fs::exists("BAD.DBF"));
}

TEST_F(DbaseFiles, HeadersOfOtherFilesAreNotTaken) {
  std::vector<uint8_t> bytes = dbase_header_bytes(kTwoFields, 0, kDay);
  DbaseHeader h;
  EXPECT_FALSE(parse_dbase_header(bytes.data(), 31, h));  // too short
  bytes[0] = 0x30;                                        // a Visual FoxPro file
  EXPECT_FALSE(parse_dbase_header(bytes.data(), bytes.size(), h));
  bytes[0] = 0x83;  // with a memo file: still dBASE III
  EXPECT_TRUE(parse_dbase_header(bytes.data(), bytes.size(), h));
}

TEST_F(DbaseFiles, CreatedFileHasNoRecordsAndEndsWithTheEndByte) {
  ASSERT_EQ(create_dbase_file("MODEL.DBF", kTwoFields), 0);
  std::vector<uint8_t> expected = dbase_header_bytes(kTwoFields, 0, kDay);
  expected.push_back(0x1A);
  EXPECT_EQ(test::hex(contents("MODEL.DBF")), test::hex(expected.data(), expected.size()));
}

TEST_F(DbaseFiles, CopyReplacesTheTargetWholeAndLeavesNothingElse) {
  put("MODEL.DBF", std::string("new contents\x1A", 13));
  // Longer than the 13 new bytes, so a copy that overwrote in place without truncating would leave
  // a visible tail.
  put("cards.dbf", "old and longer contents");
  ASSERT_EQ(copy_dbase_file("MODEL.DBF", "CARDS.DBF"), 0);
  EXPECT_EQ(contents("cards.dbf"), std::string("new contents\x1A", 13));  // the existing name, any case
  EXPECT_FALSE(fs::exists(root_ / "CARDS.DBF"));
  EXPECT_EQ(entries(root_), 2u);
  EXPECT_EQ(fs::status("cards.dbf").permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST_F(DbaseFiles, FailedCopiesLeaveTheTargetAsItWas) {
  put("CARDS.DBF", "old");
  EXPECT_EQ(copy_dbase_file("MODEL.DBF", "CARDS.DBF"), dos_err::kFileNotFound);
  // Both the source and the target directory are missing here: the source's error wins. Once
  // MODEL.DBF exists, the same call reports the path.
  EXPECT_EQ(copy_dbase_file("MODEL.DBF", "NOWHERE\\CARDS.DBF"), dos_err::kFileNotFound);
  put("MODEL.DBF", "new");
  EXPECT_EQ(copy_dbase_file("MODEL.DBF", "NOWHERE\\CARDS.DBF"), dos_err::kPathNotFound);
  // A station that has the model open for writing keeps it from being copied.
  int h = 0;
  ASSERT_EQ(dos_open("MODEL.DBF", Access::read_write, Share::deny_none, h), 0);
  EXPECT_EQ(copy_dbase_file("MODEL.DBF", "CARDS.DBF"), dos_err::kAccessDenied);
  dos_close(h);
  EXPECT_EQ(contents("CARDS.DBF"), "old");
  EXPECT_EQ(entries(root_), 2u);
}

TEST_F(DbaseFiles, AFullDiskGivesDiskFullAndKeepsTheOldCopy) {
  const fs::path small = root_ / "small";
  fs::create_directory(small);
  // Mounting needs privileges, so the test is skipped without them. The 64 KiB source cannot fit
  // into 16 KiB.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a small file system here";
  put(small / "CARDS.DBF", "old");
  put("MODEL.DBF", std::string(64 * 1024, 'x'));
  EXPECT_EQ(copy_dbase_file("MODEL.DBF", (small / "CARDS.DBF").string()), dos_err::kAccessDenied);
  // The returned code is only the general refusal; the extended error carries the actual cause.
  EXPECT_EQ(dos_error_state().extended_error, dos_err::kDiskFull);
  EXPECT_EQ(contents(small / "CARDS.DBF"), "old");
  EXPECT_EQ(entries(small), 1u);
}

}  // namespace
}  // namespace vd::platform
