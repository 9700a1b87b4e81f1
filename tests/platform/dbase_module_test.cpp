#include "platform/dbase_module.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dbase_file.h"
#include "platform/dos_file.h"
#include "tests/support/hex.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;
using namespace dbase_block;

const LocalTime kBuilt{2026, 1, 2, 8, 0, 0, 0};
const LocalTime kToday{2026, 12, 21, 9, 30, 0, 0};

// A record of the deletion flag, a name of 5 and a number of 6 with 2 decimals: an image of 12.
const DbaseField kFields[] = {{"NAME", 'C', 5, 0}, {"AMOUNT", 'N', 6, 2}};
constexpr size_t kBlockSize = kImageAt + 12;

// A block as the application declares it, naming `file`, with an image of 12 bytes.
std::array<uint8_t, kBlockSize> block_for(const std::string& file) {
  std::array<uint8_t, kBlockSize> b{};
  b[0] = 3;
  std::fill(b.begin() + kNameAt, b.begin() + kNameAt + kNameSize, ' ');
  std::copy(file.begin(), file.end(), b.begin() + kNameAt);
  b[kLengthAt] = static_cast<uint8_t>(kBlockSize);
  b[kLengthAt + 1] = static_cast<uint8_t>(kBlockSize >> 8);
  std::fill(b.begin() + kImageAt, b.end(), ' ');
  return b;
}

void set_image(std::array<uint8_t, kBlockSize>& b, const std::string& record) {
  ASSERT_EQ(record.size(), 12u);
  std::copy(record.begin(), record.end(), b.begin() + kImageAt);
}

class DbaseModule : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-dbase-module-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl);
    old_ = fs::current_path();
    fs::current_path(root_);
    set_fixed_time(&kBuilt);
    ASSERT_EQ(create_dbase_file("MODEL.DBF", kFields), 0);
    set_fixed_time(&kToday);
  }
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
  // The file the format gives for these records, dated today.
  static std::string expected_file(uint32_t count, const std::string& records) {
    const std::vector<uint8_t> header = dbase_header_bytes(kFields, count, kToday);
    return std::string(header.begin(), header.end()) + records + "\x1A";
  }

  fs::path root_, old_;
};

TEST_F(DbaseModule, ReadsTheFileNameFromTheBlock) {
  auto b = block_for("MODEL.DBF");
  EXPECT_EQ(dbase_block_name(b), "MODEL.DBF");
  b[kNameAt + 3] = 0;  // a NUL ends the name
  EXPECT_EQ(dbase_block_name(b), "MOD");
}

TEST_F(DbaseModule, AddsRecordsAndClosesWithCountDateAndEndByte) {
  auto b = block_for("model.dbf");  // any case names the file
  ASSERT_EQ(DB3OPEN(b), 0);
  for (const char* record : {" Ruth   1.50", " Mays -12.25", " Aaron  0.00"}) {
    set_image(b, record);
    EXPECT_EQ(DB3ADD(b), 0);
  }
  EXPECT_EQ(dbf::get_u32(&b[kRecordsAt]), 3u);
  ASSERT_EQ(DB3CLOSE(b), 0);
  EXPECT_EQ(dbf::get_u16(&b[kHandleAt]), 0);
  EXPECT_EQ(dbase_block_status(b), 0);
  EXPECT_EQ(test::hex(contents("MODEL.DBF")), test::hex(expected_file(3, " Ruth   1.50 Mays -12.25 Aaron  0.00")));
  // The image is the block's own: nothing of the work area reaches the file.
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[kLengthAt], kBlockSize);
}

TEST_F(DbaseModule, ASecondOpenAddsAfterTheRecordsThere) {
  auto b = block_for("MODEL.DBF");
  ASSERT_EQ(DB3OPEN(b), 0);
  set_image(b, " Ruth   1.50");
  DB3ADD(b);
  DB3CLOSE(b);
  ASSERT_EQ(DB3OPEN(b), 0);
  set_image(b, " Mays   2.00");
  DB3ADD(b);
  DB3CLOSE(b);
  EXPECT_EQ(contents("MODEL.DBF"), expected_file(2, " Ruth   1.50 Mays   2.00"));
}

TEST_F(DbaseModule, EmptyKeepsTheFieldsAndRemovesEveryRecord) {
  auto b = block_for("MODEL.DBF");
  DB3OPEN(b);
  set_image(b, " Ruth   1.50");
  DB3ADD(b);
  DB3ADD(b);
  DB3CLOSE(b);
  ASSERT_EQ(DB3EMPTY(b), 0);
  EXPECT_EQ(test::hex(contents("MODEL.DBF")), test::hex(expected_file(0, "")));
  // An open block is closed first, and what it added goes too.
  DB3OPEN(b);
  DB3ADD(b);
  ASSERT_EQ(DB3EMPTY(b), 0);
  EXPECT_EQ(contents("MODEL.DBF"), expected_file(0, ""));
  EXPECT_EQ(dbf::get_u16(&b[kHandleAt]), 0);
}

TEST_F(DbaseModule, TheOpenFileIsTheBlocksAlone) {
  auto b = block_for("MODEL.DBF");
  ASSERT_EQ(DB3OPEN(b), 0);
  int h = 0;
  EXPECT_EQ(dos_open("MODEL.DBF", Access::read, Share::deny_none, h), dos_err::kAccessDenied);
  auto other = block_for("MODEL.DBF");
  EXPECT_EQ(DB3OPEN(other), dos_err::kAccessDenied);
  EXPECT_EQ(dbase_block_status(other), dos_err::kAccessDenied);
  DB3CLOSE(b);
}

// Each failure is kept as the block's status; the first one stays until the next open.
TEST_F(DbaseModule, FailuresAreKeptInTheStatusWord) {
  struct Case {
    const char* what;
    std::string file;     // the block's file
    std::string content;  // written there first ("" leaves it as it is)
    int error;
  };
  const Case cases[] = {
      {"a missing file", "MISSING.DBF", "", dos_err::kFileNotFound},
      {"a blank name", "", "", dos_err::kFileNotFound},
      {"not a dBASE file", "TEXT.DBF", "Last Name  First Name\r\n\x1A", dos_err::kInvalidFormat},
  };
  for (const Case& c : cases) {
    if (!c.content.empty()) std::ofstream(c.file, std::ios::binary) << c.content;
    auto b = block_for(c.file);
    EXPECT_EQ(DB3OPEN(b), c.error) << c.what;
    EXPECT_EQ(DB3ADD(b), dos_err::kInvalidHandle) << c.what;
    EXPECT_EQ(DB3CLOSE(b), dos_err::kInvalidHandle) << c.what;
    EXPECT_EQ(dbase_block_status(b), c.error) << c.what;
  }
  // A file whose records are not the image's length is not written to.
  const DbaseField other[] = {{"NAME", 'C', 20, 0}};
  ASSERT_EQ(create_dbase_file("OTHER.DBF", other), 0);
  const std::string before = contents("OTHER.DBF");
  auto b = block_for("OTHER.DBF");
  EXPECT_EQ(DB3OPEN(b), dos_err::kInvalidData);
  DB3ADD(b);
  EXPECT_EQ(contents("OTHER.DBF"), before);
  // The next open starts again.
  b = block_for("MODEL.DBF");
  dbf::put_u16(&b[kStatusAt], dos_err::kInvalidData);
  EXPECT_EQ(DB3OPEN(b), 0);
  EXPECT_EQ(dbase_block_status(b), 0);
  DB3CLOSE(b);
}

TEST_F(DbaseModule, AFullDiskIsTheStatusAfterClose) {
  const fs::path small = root_ / "small";
  fs::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0) GTEST_SKIP() << "cannot mount a small file system here";
  const std::string name = (small / "MODEL.DBF").string();
  ASSERT_EQ(create_dbase_file(name, kFields), 0);
  auto b = block_for(name);
  ASSERT_EQ(DB3OPEN(b), 0);
  set_image(b, " Ruth   1.50");
  // Records are written in pieces: the add that writes one into the full disk fails.
  int first_failure = 0;
  for (int i = 0; i < 100000 && first_failure == 0; ++i) first_failure = DB3ADD(b);
  EXPECT_EQ(first_failure, dos_err::kAccessDenied);
  DB3ADD(b);
  DB3CLOSE(b);
  EXPECT_EQ(dbase_block_status(b), dos_err::kAccessDenied);
  EXPECT_EQ(dbase_block_extended_status(b), dos_err::kDiskFull);
}

}  // namespace
}  // namespace vd::platform
