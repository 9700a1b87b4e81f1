// The rollback of a transaction another program left behind, from log files the test builds byte
// by byte: the card file is left locked with its per-file log and master log beside it, and the
// opening that finds the stale lock undoes every change, last first.
#include "runtime/files/transaction_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/bytes.h"
#include "sharing_fixture.h"

namespace vd {
namespace {

using namespace vd::app;
using testing_files::expect_halt;
using testing_files::last_halt;
using testing_files::read_bytes;
using testing_files::write_bytes;
using Bytes = std::vector<uint8_t>;

// Low byte first, the order the log files keep: 0x1234 is stored as 34 12.
void append_u16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// The low word goes first, so the whole long is little-endian: 512 is stored as 00 02 00 00.
void append_u32(Bytes& b, uint32_t v) {
  append_u16(b, static_cast<uint16_t>(v));
  append_u16(b, static_cast<uint16_t>(v >> 16));
}
// Writes exactly width bytes. A shorter path is filled up with zeros and a longer one is cut, in
// which case no zero ends it.
void append_path(Bytes& b, const std::string& path, size_t width) {
  for (size_t i = 0; i < width; ++i) b.push_back(i < path.size() ? static_cast<uint8_t>(path[i]) : 0);
}

// A per-file log as its owner writes it: header and sentinel, then each change's before-image
// with its trailer.
class PerFileLog {
 public:
  // The header is a zero word and the master log's path in 79 bytes. The sentinel has the layout
  // of a change's trailer: position 0, length 79, file number 0. So a reader going backward from
  // the end meets it like one more change, whose image is the path itself. Passing false leaves it
  // out, for the broken-log test.
  explicit PerFileLog(const std::string& master, bool sentinel = true) {
    append_u16(bytes_, 0);
    append_path(bytes_, master, 79);
    if (!sentinel) return;
    append_u32(bytes_, 0);
    append_u16(bytes_, 79);
    append_u16(bytes_, 0);
  }
  // The bytes of a file at position before the change, and the change's trailer.
  PerFileLog& change(uint32_t position, const Bytes& before, uint16_t file_number = 1) {
    // The image comes before its trailer, so a log can be read from its end: the last 8 bytes give
    // position, length and file number, and the length tells how far back the image starts.
    bytes_.insert(bytes_.end(), before.begin(), before.end());
    append_u32(bytes_, position);
    append_u16(bytes_, static_cast<uint16_t>(before.size()));
    append_u16(bytes_, file_number);
    return *this;
  }
  // An append has no old bytes to keep, so it is a change of length 0 whose position is the file's
  // old size; undoing it cuts the file back to that size.
  PerFileLog& append(uint32_t old_size, uint16_t file_number = 1) { return change(old_size, {}, file_number); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// The number is what the trailers in a per-file log refer to. A log_of of 0 stands for a file with
// a log of its own; otherwise it is the number of the file whose log holds the changes.
struct MasterEntry {
  uint16_t number, log_of;
  std::string path;
};
// The entries follow one another without a header, 83 bytes each: two words and a path of 79
// bytes.
Bytes master_log(const std::vector<MasterEntry>& entries) {
  Bytes b;
  for (const MasterEntry& e : entries) {
    append_u16(b, e.number);
    append_u16(b, e.log_of);
    append_path(b, e.path, 79);
  }
  return b;
}

class RollbackTest : public testing_files::SharingTest {
 protected:
  // The cards are closed before the snapshot, so original_ holds the file as it lies on disk with
  // nobody using it. The tests build their damage from this copy and compare with it afterwards.
  void SetUp() override {
    SharingTest::SetUp();
    ASSERT_EQ(add_card("AARON", "HANK", 1954), 0);
    ASSERT_EQ(add_card("MAYS", "WILLIE", 1951), 0);
    close_all();
    original_ = read_bytes(data());
  }
  std::string data() const { return path("CARDS2.DAT"); }
  std::string log() const { return path("CARDS2.LOG"); }
  std::string master() const { return path("TRANS.MLG"); }
  // Records count from 1. The header gives the record length at byte 19 and the first record's
  // position at byte 21, so record 1 lies at that position and record 2 one length further on.
  uint32_t record_at(uint32_t n) const {
    return get_u32(original_.data() + 21) + (n - 1) * get_u16(original_.data() + 19);
  }
  Bytes original_slice(size_t at, size_t n) const { return Bytes(original_.begin() + at, original_.begin() + at + n); }
  // The transaction as it was interrupted: the file locked, its logs beside it.
  void leave_transaction(Bytes changed, const PerFileLog& per_file,
                         std::vector<MasterEntry> entries = {}) {
    // Bit 0 of header byte 2 is the lock flag. It is set in the by-value copy, so a caller can
    // pass original_ and still compare with it later.
    changed[2] |= 0x01;
    write_bytes(data(), changed);
    write_bytes(log(), per_file.bytes());
    // Without entries the transaction has one file, the card file as number 1 with its own log.
    if (entries.empty()) entries = {{1, 0, data()}};
    write_bytes(master(), master_log(entries));
  }
  // Call this after CARDS2 is closed, since original_ was read from a closed file. The comparison
  // covers every byte, so it also proves that the lock bit is gone.
  void expect_rolled_back() {
    EXPECT_EQ(read_bytes(data()), original_);
    EXPECT_FALSE(std::filesystem::exists(log()));
    EXPECT_FALSE(std::filesystem::exists(master()));
    EXPECT_FALSE(rollback_active());
  }
  Bytes original_;
};

TEST_F(RollbackTest, HeaderAndSentinelOnlyLeaveTheFileAsItWas) {
  leave_transaction(original_, PerFileLog(master()));
  EXPECT_EQ(vd::open(CARDS2), 0);
  close(CARDS2);
  expect_rolled_back();
}

TEST_F(RollbackTest, TwoChangesAreUndoneLastFirst) {
  // The transaction changed the header, then record 1's name twice over overlapping bytes.
  Bytes changed = original_;
  PerFileLog per_file(master());
  per_file.change(0, original_slice(0, 85));
  put_u32(changed.data() + 9, 7);  // deleted_count
  const uint32_t name = record_at(1) + 5;
  // Each image is copied from changed just before the bytes are overwritten. The second image
  // therefore holds six X's and two original bytes. Undone last first, those X's come back and the
  // first image then replaces them; in the other order bytes 4 to 9 of the name would stay X.
  per_file.change(name, Bytes(changed.begin() + name, changed.begin() + name + 10));
  for (int i = 0; i < 10; ++i) changed[name + i] = 'X';
  per_file.change(name + 4, Bytes(changed.begin() + name + 4, changed.begin() + name + 12));
  for (int i = 4; i < 12; ++i) changed[name + i] = 'Y';
  leave_transaction(changed, per_file);

  EXPECT_EQ(vd::open(CARDS2), 0);
  EXPECT_EQ(records(CARDS2), 2);
  EXPECT_EQ(get_card("AARON", "HANK", 1954), 0);
  close(CARDS2);
  expect_rolled_back();
}

TEST_F(RollbackTest, AnAppendedRecordIsCutBack) {
  Bytes changed = original_;
  PerFileLog per_file(master());
  per_file.change(0, original_slice(0, 85));
  per_file.append(static_cast<uint32_t>(original_.size()));
  const uint16_t length = get_u16(original_.data() + 19);
  // The new record lies past the old end of the file, and the header counts it. Undoing must both
  // shorten the file to original_.size() and put the old header back.
  changed.insert(changed.end(), length, 0x20);
  changed[original_.size()] = 0x01;
  put_u32(changed.data() + 5, 3);   // record_count
  put_u32(changed.data() + 25, 3);  // last_live
  leave_transaction(changed, per_file);

  EXPECT_EQ(vd::open(CARDS2), 0);
  EXPECT_EQ(records(CARDS2), 2);
  close(CARDS2);
  expect_rolled_back();
}

TEST_F(RollbackTest, AKeyFileLoggedInTheDataFilesLogIsRestoredToo) {
  const std::string key = path("CARDS2.K01");
  const Bytes key_original = read_bytes(key);
  Bytes key_changed = key_original;
  for (size_t i = 512; i < 1024 && i < key_changed.size(); ++i) key_changed[i] = 0;  // a root wiped
  write_bytes(key, key_changed);
  PerFileLog per_file(master());
  // File number 2 sends this image to the key file, although it stands in the card file's log; the
  // master entry {2, 1, key} makes that link.
  per_file.change(512, Bytes(key_original.begin() + 512, key_original.begin() + 1024), 2);
  leave_transaction(original_, per_file, {{1, 0, data()}, {2, 1, key}});

  stale_timeout(0);  // SHARE breaks the lock after the stale time-out (a tenth of a second)
  EXPECT_EQ(share(CARDS2), 0);
  EXPECT_EQ(get_card("MAYS", "WILLIE", 1951), 0);
  close(CARDS2);
  EXPECT_EQ(read_bytes(key), key_original);
  expect_rolled_back();
}

TEST_F(RollbackTest, WithoutItsMasterLogNothingIsRolledBack) {
  leave_transaction(original_, PerFileLog(master()));
  std::filesystem::remove(master());
  EXPECT_EQ(vd::open(CARDS2), 0);
  EXPECT_EQ(attributes_on_disk() & 0x0001, 0);  // the stale lock is cleared all the same
  close(CARDS2);
  EXPECT_TRUE(std::filesystem::exists(log()));
}

TEST_F(RollbackTest, WhileTheOwnerHasItsLogShareTakesTheFileAsItStands) {
  leave_transaction(original_, PerFileLog(master()));
  int owner = -1;
  // The test itself holds the log open, as a running owner would, and must do so before SHARE
  // tries the lock.
  ASSERT_EQ(platform::dos_open(log(), 0x12, owner), 0);
  stale_timeout(0);
  EXPECT_EQ(share(CARDS2), 0);
  EXPECT_EQ(attributes_on_disk() & 0x0001, 1);  // nothing was cleared
  EXPECT_TRUE(std::filesystem::exists(master()));
  close(CARDS2);
  platform::dos_close(owner);
}

TEST_F(RollbackTest, AMasterLogInUsePosts59ToShare) {
  leave_transaction(original_, PerFileLog(master()));
  int owner = -1;
  ASSERT_EQ(platform::dos_open(master(), 0x12, owner), 0);
  stale_timeout(0);
  EXPECT_EQ(share(CARDS2), 59);
  // Error 59 is posted but the file is open all the same, so it has to be closed.
  EXPECT_TRUE(is_open(CARDS2));
  EXPECT_TRUE(std::filesystem::exists(log()));
  close(CARDS2);
  platform::dos_close(owner);
}

// Each case spoils one thing in an otherwise well-formed pair of logs. Empty entries fall back to
// the single default entry in leave_transaction.
TEST_F(RollbackTest, BrokenLogsStopTheProgramWith65) {
  const uint32_t name = record_at(1) + 5;
  struct Case {
    const char* what;
    PerFileLog per_file;
    std::vector<MasterEntry> entries;
    std::string where;  // what the halt names (a part of it)
  };
  write_bytes(path("OTHER.DAT"), original_);  // a file of the transaction without its own log
  Case cases[] = {
      {"no sentinel", PerFileLog(master(), false).change(name, original_slice(name, 4)), {}, "ERROR FROM ROLLBACK"},
      {"unknown file number", PerFileLog(master()).change(name, original_slice(name, 4), 9), {}, "ERROR FROM ROLLBACK"},
      {"a file without its log", PerFileLog(master()), {{1, 0, data()}, {2, 0, path("OTHER.DAT")}}, "OTHER.LOG"},
  };
  for (Case& c : cases) {
    leave_transaction(original_, c.per_file, c.entries);
    expect_halt([] { vd::open(CARDS2); }, transaction_log::kUnableToRollback);
    EXPECT_NE(last_halt().where.find(c.where), std::string::npos) << c.what << ": " << last_halt().where;
    // The halt breaks off in the middle of an opening. Engine state, handles and the open file
    // table are cleared first, then the files are put back, so the next case starts from the same
    // disk.
    reset_file_engine();
    platform::dos_close_all();
    open_files().reset();
    std::filesystem::remove(log());
    std::filesystem::remove(master());
    write_bytes(data(), original_);
  }
}

// The per-file log alone is enough to refuse: there is no master log here and the card file is not
// locked. The last check shows that neither statement touched the card file before halting.
TEST_F(RollbackTest, CreateAndBuildRefuseWhileALogExists) {
  write_bytes(log(), PerFileLog(master()).bytes());
  expect_halt([] { create(CARDS2); }, err::kLogoutActive);
  EXPECT_EQ(last_halt().where, log());
  reset_file_engine();
  expect_halt([] { build(CARDS2); }, err::kLogoutActive);
  EXPECT_EQ(last_halt().where, log());
  reset_file_engine();
  std::filesystem::remove(log());
  EXPECT_EQ(read_bytes(data()), original_);
}

}  // namespace
}  // namespace vd
