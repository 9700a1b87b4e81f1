/*
 * Runs the data file functions on real files in a test directory and checks their results against
 * the raw bytes on disk. The create tests compare header, descriptors and memo header; the open
 * tests damage a fresh file and expect a particular error; the record tests add, read, put and
 * delete, then reread the file. A deletion takes three calls in order: delete_record,
 * commit_data_file, and after_deletions_committed, which makes the space available again. Many
 * record tests finish with check_data_file, so the counts and chains must also agree with the
 * records.
 */
#include "runtime/files/data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/files.h"
#include "runtime/core/bytes.h"
#include "runtime/core/calendar.h"
#include "runtime/core/clear.h"
#include "runtime/files/data_file_check.h"
#include "tests/runtime/files/data_fixture.h"

namespace vd {
namespace {

using testing_files::DataDirTest;
using testing_files::expect_halt;
using testing_files::read_bytes;
using testing_files::write_bytes;

// The test clock stands at this day and time, so a newly created file must carry exactly these
// values as its change date and time.
const int32_t kDay = date_from(5, 17, 2024);
const int32_t kTime = time_from(13, 45, 12, 34);

// Blanks the record (not the memo) and puts a last name into it.
void put_name(DeclaredFile& f, const std::string& last) {
  // The memo buffer keeps its contents, so a test sets the memo before it calls add. The name must
  // fit in the record, as its length is not checked here.
  clear(f.record, 0);
  std::memcpy(f.record.data(), last.data(), last.size());
}

std::string text_at(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Numbers are stored low byte first: the bytes 0x43 0x33 ("C3") read as 0x3343. Any width other
// than 1 or 2 is read as 4 bytes.
uint32_t number_at(const std::vector<uint8_t>& b, size_t at, size_t width) {
  return width == 1 ? b[at] : width == 2 ? get_u16(&b[at]) : get_u32(&b[at]);
}

// ---- What CREATE writes ----

struct HeaderField {
  const char* name;
  size_t offset, width;
  uint32_t value;
};

// Uses EXPECT, so one run shows every field that differs, each by its name.
void expect_header(const std::vector<uint8_t>& b, std::initializer_list<HeaderField> fields) {
  for (const HeaderField& f : fields) EXPECT_EQ(number_at(b, f.offset, f.width), f.value) << f.name;
}

class CreateTest : public DataDirTest {};

TEST_F(CreateTest, EmptyCardFileIs418BytesWithTheDeclaredHeader) {
  DeclaredFile cards(app::CARDS2_DECLARATION);
  DataFile f(cards);
  std::vector<size_t> keys_created;
  // A FileFailure counts as true when something failed, hence ASSERT_FALSE for success. The
  // callback must be called once for each key, in declaration order, with indexes from 0.
  ASSERT_FALSE(create_data_file(f, path("CARDS2.DAT"), [&](size_t k) { keys_created.push_back(k); }));
  EXPECT_EQ(keys_created, (std::vector<size_t>{0, 1, 2}));

  const std::vector<uint8_t> b = read_bytes(path("CARDS2.DAT"));
  ASSERT_EQ(b.size(), 418u);
  expect_header(b, {{"signature", 0, 2, 0x3343},        {"attributes", 2, 2, 0x00A8},
                    {"key_count", 4, 1, 3},             {"record_count", 5, 4, 0},
                    {"deleted_count", 9, 4, 0},         {"field_count", 13, 2, 8},
                    {"picture_count", 15, 2, 0},        {"array_count", 17, 2, 0},
                    {"record_length", 19, 2, 95},       {"data_offset", 21, 4, 418},
                    {"last_live", 25, 4, 0},            {"first_live", 29, 4, 0},
                    {"free_head", 33, 4, 0},            {"memo_length", 67, 2, 120},
                    {"memo_width", 69, 2, 0},           {"pending_marker", 71, 4, 0},
                    {"change_time", 75, 4, static_cast<uint32_t>(kTime)},
                    {"change_date", 79, 4, static_cast<uint32_t>(kDay)},
                    {"checksum", 83, 2, 0}});
  EXPECT_EQ(text_at(b, 0, 2), "C3");
  EXPECT_EQ(text_at(b, 37, 12), "RECORD      ");
  EXPECT_EQ(text_at(b, 49, 12), "NOTES       ");
  EXPECT_EQ(text_at(b, 61, 3), "CAR");
  EXPECT_EQ(text_at(b, 64, 3), "   ");
  // The descriptors fill bytes 85 to 417: eight fields of 27 bytes (216), two keys of 37 and one
  // of 43. Together that is 333 bytes, and 85 + 333 gives the data offset 418.
  const std::vector<uint8_t> area = descriptor_area(app::CARDS2_DECLARATION);
  EXPECT_TRUE(std::equal(area.begin(), area.end(), b.begin() + 85));
  // Spot checks of the descriptors: the first field, the year field and the first key.
  EXPECT_EQ(b[85], 3);
  EXPECT_EQ(text_at(b, 86, 16), "CAR:LASTNAME    ");
  EXPECT_EQ(number_at(b, 85 + 4 * 27, 1), 8u);                         // CAR:YEAR is DECIMAL
  EXPECT_EQ(number_at(b, 85 + 4 * 27 + 19, 2), 3u);                    // 3 bytes
  EXPECT_EQ(number_at(b, 85 + 4 * 27 + 21, 1), 5u);                    // 5 digits
  // A key descriptor has 19 fixed bytes, with the flags at 17 and the key length at 18, followed
  // by 6 bytes for each component: type, field number, offset and length.
  const size_t key1 = 85 + 8 * 27;
  EXPECT_EQ(b[key1], 3);
  EXPECT_EQ(text_at(b, key1 + 1, 16), "CAR:NAME_KEY    ");
  EXPECT_EQ(b[key1 + 17], 0x30);
  EXPECT_EQ(b[key1 + 18], 38);
  EXPECT_EQ(b[key1 + 19], 3);                    // component 1: STRING
  EXPECT_EQ(number_at(b, key1 + 20, 2), 1u);      // field 1
  EXPECT_EQ(number_at(b, key1 + 22, 2), 0u);      // offset 0
  EXPECT_EQ(b[key1 + 24], 20);                   // length 20

  // The memo header is a 2-byte signature and the 4-byte number of the first free block, 0 while
  // no block is free.
  EXPECT_EQ(read_bytes(path("CARDS2.MEM")), (std::vector<uint8_t>{0x4D, 0x33, 0, 0, 0, 0}));
}

TEST_F(CreateTest, EmptyConfigFileIs191BytesWithoutMemo) {
  DeclaredFile config(app::CONFIG2_DECLARATION);
  DataFile f(config);
  int keys = 0;
  ASSERT_FALSE(create_data_file(f, path("CONFIG2.DAT"), [&](size_t) { ++keys; }));
  EXPECT_EQ(keys, 1);
  const std::vector<uint8_t> b = read_bytes(path("CONFIG2.DAT"));
  // 85 for the header, 3 * 27 for the fields and 19 + 6 for one key with a single component make
  // 191.
  ASSERT_EQ(b.size(), 191u);
  expect_header(b, {{"attributes", 2, 2, 0x00A0}, {"key_count", 4, 1, 1}, {"field_count", 13, 2, 3},
                    {"record_length", 19, 2, 65}, {"data_offset", 21, 4, 191}, {"memo_length", 67, 2, 0},
                    {"memo_width", 69, 2, 0}});
  // The memo name is filled in even though this file has no memo and its memo length is 0.
  EXPECT_EQ(text_at(b, 49, 12), "NOTES       ");
  EXPECT_EQ(text_at(b, 61, 3), "FIG");
  EXPECT_FALSE(std::filesystem::exists(path("CONFIG2.MEM")));
}

TEST_F(CreateTest, CreateFailuresNameTheirFile) {
  DeclaredFile cards(app::CARDS2_DECLARATION);
  DataFile f(cards);
  // Error 3 is the DOS code for a path that does not exist. The role tells a caller which of the
  // files could not be created.
  FileFailure missing_dir = create_data_file(f, path("NODIR/CARDS2.DAT"), nullptr);
  EXPECT_EQ(missing_dir.error, 3);
  EXPECT_EQ(missing_dir.role, FileRole::Data);
  // A directory where the memo file should be: the memo file cannot be created.
  std::filesystem::create_directory(path("CARDS2.MEM"));
  // The data file can be created this time, so the failure comes from the memo step and must carry
  // the memo file's path.
  FileFailure memo = create_data_file(f, path("CARDS2.DAT"), nullptr);
  EXPECT_EQ(memo.error, 45);
  EXPECT_EQ(memo.role, FileRole::Memo);
  EXPECT_EQ(memo.path, path("CARDS2.MEM"));
}

// ---- What OPEN verifies ----

struct OpenCase {
  const char* what;
  std::function<void(std::vector<uint8_t>& dat, std::vector<uint8_t>& mem)> change;
  int error;
  FileRole role;
  size_t key_index = 0;
};

void set16(std::vector<uint8_t>& b, size_t at, uint16_t v) { put_u16(&b[at], v); }
// The attribute word is at offset 2 of the header. Only the given bits change, so a case tests
// those bits and nothing else.
void set_attr(std::vector<uint8_t>& b, uint16_t bits, bool on) {
  set16(b, 2, static_cast<uint16_t>(on ? get_u16(&b[2]) | bits : get_u16(&b[2]) & ~bits));
}
// Keys 1 and 2 have three components each, 19 + 3 * 6 = 37 bytes, which puts the descriptors at
// 301, 338 and 375. Key 3 has four components and ends at 418, where the records begin.
constexpr size_t kKey1 = 85 + 8 * 27, kKey2 = kKey1 + 19 + 18, kKey3 = kKey2 + 19 + 18;

class OpenTest : public DataDirTest {};

TEST_F(OpenTest, EachCheckGivesItsError) {
  using D = std::vector<uint8_t>;
  // Cases with two faults fix the order of the checks. The bits 0x0012 set both the owned bit and
  // the refused bit, and 47 must win over 27; the refused bit together with a wrong record length
  // must give 27, not 47. Key cases also name the key by its index from 0: cutting the file 10
  // bytes into the third key's components gives index 2.
  const OpenCase cases[] = {
      {"empty file", [](D& d, D&) { d.clear(); }, 36, FileRole::Data},
      {"short header", [](D& d, D&) { d.resize(84); }, 36, FileRole::Data},
      {"bad signature", [](D& d, D&) { d[1] = 'X'; }, 36, FileRole::Data},
      {"owned bit", [](D& d, D&) { set_attr(d, 0x0002, true); }, 47, FileRole::Data},
      {"encrypted bit", [](D& d, D&) { set_attr(d, 0x0004, true); }, 47, FileRole::Data},
      {"owned checked before refused", [](D& d, D&) { set_attr(d, 0x0012, true); }, 47, FileRole::Data},
      {"refused bit alone", [](D& d, D&) { set_attr(d, 0x0010, true); }, 27, FileRole::Data},
      {"refused before record length", [](D& d, D&) { set_attr(d, 0x0010, true); set16(d, 19, 96); }, 27, FileRole::Data},
      {"record length", [](D& d, D&) { set16(d, 19, 96); }, 47, FileRole::Data},
      {"key count", [](D& d, D&) { d[4] = 2; }, 47, FileRole::Data},
      {"memo bit", [](D& d, D&) { set_attr(d, 0x0008, false); }, 47, FileRole::Data},
      {"reclaim bit", [](D& d, D&) { set_attr(d, 0x0020, false); }, 47, FileRole::Data},
      {"memo length", [](D& d, D&) { set16(d, 67, 119); }, 47, FileRole::Data},
      {"short field descriptors", [](D& d, D&) { d.resize(85 + 7 * 27 + 3); }, 47, FileRole::Data},
      {"data offset inside the descriptors", [](D& d, D&) { put_u32(&d[21], 400); }, 47, FileRole::Data},
      {"bad memo signature", [](D&, D& m) { m[0] = 'X'; }, 60, FileRole::Memo},
      {"short memo header", [](D&, D& m) { m.resize(5); }, 60, FileRole::Memo},
      {"short first key descriptor", [](D& d, D&) { d.resize(kKey1 + 10); }, 38, FileRole::Key, 0},
      {"short third key's components", [](D& d, D&) { d.resize(kKey3 + 19 + 10); }, 38, FileRole::Key, 2},
      {"key length", [](D& d, D&) { d[kKey2 + 18] = 37; }, 42, FileRole::Key, 1},
      {"duplicates bit", [](D& d, D&) { d[kKey3 + 17] &= ~0x10; }, 42, FileRole::Key, 2},
      {"case bit", [](D& d, D&) { d[kKey1 + 17] &= ~0x20; }, 42, FileRole::Key, 0},
      {"nulls bit", [](D& d, D&) { d[kKey1 + 17] |= 0x40; }, 42, FileRole::Key, 0},
      {"component contents are not compared", [](D& d, D&) { d[kKey1 + 20] = 7; }, 0, FileRole::Data},
      {"create bit differs", [](D& d, D&) { set_attr(d, 0x0080, false); }, 0, FileRole::Data},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    DeclaredFile cards(app::CARDS2_DECLARATION);
    DataFile f(cards);
    // Creates the files anew for each case, so the damage of the previous one is gone.
    ASSERT_FALSE(create_data_file(f, path("CARDS2.DAT"), nullptr));
    std::vector<uint8_t> dat = read_bytes(path("CARDS2.DAT")), mem = read_bytes(path("CARDS2.MEM"));
    c.change(dat, mem);
    write_bytes(path("CARDS2.DAT"), dat);
    write_bytes(path("CARDS2.MEM"), mem);
    const FileFailure r = open(f, "CARDS2.DAT");
    EXPECT_EQ(r.error, c.error);
    if (c.error) {
      EXPECT_EQ(r.role, c.role);
      EXPECT_EQ(r.key_index, c.key_index);
      // A refused open must not leave the memo file open, even where the fault is found only
      // later, in a key descriptor.
      EXPECT_FALSE(f.memo.is_open());
      EXPECT_EQ(read_bytes(path("CARDS2.DAT")), dat) << "a refused file is not written";
    } else {
      EXPECT_TRUE(f.memo.is_open());
      // The case that clears 0x0080 shows that a successful open writes the bit back to disk, so
      // the word is 0x00A8 again.
      EXPECT_EQ(get_u16(&read_bytes(path("CARDS2.DAT"))[2]), 0x00A8) << "the create bit is the program's";
    }
    // Called after a refused open as well; in both cases no file may stay in the list of open
    // files.
    close_data_file(f);
    EXPECT_TRUE(open_files().entries().empty());
  }
}

TEST_F(OpenTest, MissingMemoFileGivesItsDosError) {
  DeclaredFile cards(app::CARDS2_DECLARATION);
  DataFile f(cards);
  ASSERT_FALSE(create_data_file(f, path("CARDS2.DAT"), nullptr));
  // A memo file that is absent gives DOS error 2, while one that is present with a bad header
  // gives 60.
  std::filesystem::remove(path("CARDS2.MEM"));
  const FileFailure r = open(f, "CARDS2.DAT");
  EXPECT_EQ(r.error, 2);
  EXPECT_EQ(r.role, FileRole::Memo);
  EXPECT_EQ(r.path, path("CARDS2.MEM"));
}

TEST_F(OpenTest, GarbageFilesAreRefusedWithoutAWrite) {
  // Headers of random bytes with a valid signature: every one is refused or opens, none crashes.
  uint32_t seed = 12345;
  // A fixed seed gives the same 200 files in every run, so a failure can be repeated. The byte is
  // taken from bits 16 to 23, since the low bits of such a generator repeat after short periods.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<uint8_t>(seed >> 16); };
  DeclaredFile cards(app::CARDS2_DECLARATION);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> dat(static_cast<size_t>(next()) * 3);
    for (uint8_t& b : dat) b = next();
    // Only even rounds get the right signature, which lets them past the first check to the later
    // ones. Sizes run from 0 to 765 bytes, so many of the headers are also cut short.
    if (dat.size() >= 2 && round % 2 == 0) dat[0] = 'C', dat[1] = '3';
    write_bytes(path("CARDS2.DAT"), dat);
    write_bytes(path("CARDS2.MEM"), {0x4D, 0x33, 0, 0, 0, 0});
    DataFile f(cards);
    const FileFailure r = open(f, "CARDS2.DAT");
    // With this seed every round must be refused, including those with a good signature.
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(read_bytes(path("CARDS2.DAT")), dat);
  }
}

// ---- Records: ADD, DELETE, PUT ----

class RecordTest : public DataDirTest {
 protected:
  RecordTest() : cards_(app::CARDS2_DECLARATION), f_(cards_) {}
  void SetUp() override {
    DataDirTest::SetUp();
    create_and_open(f_, "CARDS2.DAT");
  }
  void TearDown() override {
    close_data_file(f_);
    DataDirTest::TearDown();
  }
  // Commits after the add, so on_disk and the other readers below see the finished header. Returns
  // the record number, which may be a reused one.
  uint32_t add(const std::string& name) {
    put_name(cards_, name);
    const uint32_t n = add_record(f_);
    commit_data_file(f_);
    return n;
  }
  // As DELETE does it: the record joins the deleted chain once its deletion is on the disk.
  DeleteWalks remove(uint32_t n) {
    EXPECT_TRUE(read_record(f_, n));
    const DeleteWalks w = delete_record(f_, n);
    commit_data_file(f_);
    after_deletions_committed(f_);
    return w;
  }
  // Decodes the header from a new read of the file instead of f_.header, so it shows what was
  // written and not what is held in memory.
  DataHeader on_disk() {
    const std::vector<uint8_t> b = read_bytes(path("CARDS2.DAT"));
    return decode_header(std::span<const uint8_t, 85>(b.data(), 85));
  }
  uint8_t status_on_disk(uint32_t n) { return read_bytes(path("CARDS2.DAT"))[418 + (n - 1) * 95]; }
  // The link has two uses: in a live record it is the first memo block, in a deleted one the next
  // deleted record. In both, 0 means none.
  uint32_t link_on_disk(uint32_t n) { return get_u32(&read_bytes(path("CARDS2.DAT"))[418 + (n - 1) * 95 + 1]); }
  // Turns each problem line into a test failure of its own, with the line as its message.
  void expect_consistent() {
    for (const std::string& line : check_data_file(path("CARDS2.DAT"), &app::CARDS2_DECLARATION)) ADD_FAILURE() << line;
  }

  DeclaredFile cards_;
  DataFile f_;
};

TEST_F(RecordTest, AddAppendsAndMovesLastAndFirstLive) {
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(add("CARD" + std::to_string(i)), static_cast<uint32_t>(i));
  const DataHeader h = on_disk();
  EXPECT_EQ(h.record_count, 5u);
  EXPECT_EQ(h.deleted_count, 0u);
  EXPECT_EQ(h.last_live, 5u);
  EXPECT_EQ(h.first_live, 1u);
  EXPECT_EQ(read_bytes(path("CARDS2.DAT")).size(), 418u + 5 * 95);
  EXPECT_EQ(status_on_disk(4), 0x01);
  ASSERT_TRUE(read_record(f_, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cards_.record.data()), 5), "CARD4");
  expect_consistent();
}

TEST_F(RecordTest, DeleteThreeOfFiveThenAddReusesThree) {
  for (int i = 1; i <= 5; ++i) add("CARD" + std::to_string(i));
  remove(3);
  DataHeader h = on_disk();
  EXPECT_EQ(h.deleted_count, 1u);
  EXPECT_EQ(h.free_head, 3u);
  // Deleting adds 0x10 to the 0x01 that ADD wrote, and the data stays in place. Link 0 marks the
  // end of the deleted chain.
  EXPECT_EQ(status_on_disk(3), 0x11);
  EXPECT_EQ(link_on_disk(3), 0u);
  EXPECT_FALSE(read_record(f_, 3));
  expect_consistent();

  EXPECT_EQ(add("NEW"), 3u);
  h = on_disk();
  EXPECT_EQ(status_on_disk(3), 0x01);
  EXPECT_EQ(h.deleted_count, 0u);
  EXPECT_EQ(h.free_head, 0u);
  // Reusing record 3 leaves the count at 5; only an append raises it.
  EXPECT_EQ(h.record_count, 5u);
  expect_consistent();
}

TEST_F(RecordTest, DeletedChainIsReusedLastDeletedFirst) {
  for (int i = 1; i <= 5; ++i) add("CARD" + std::to_string(i));
  remove(2);
  remove(4);
  // After both deletions the chain runs 4, 2, 0. The adds take 4 and then 2, and the third finds
  // the chain empty and appends record 6.
  EXPECT_EQ(on_disk().free_head, 4u);
  EXPECT_EQ(link_on_disk(4), 2u);
  expect_consistent();
  EXPECT_EQ(add("A"), 4u);
  EXPECT_EQ(add("B"), 2u);
  EXPECT_EQ(add("C"), 6u);
  expect_consistent();
}

TEST_F(RecordTest, DeletingTheLastLiveWalksBackOverDeletedRecords) {
  for (int i = 1; i <= 5; ++i) add("CARD" + std::to_string(i));
  remove(4);
  // Record 5 was the last live one, so the walk goes back over deleted record 4 and stops at live
  // record 3, covering 3 to 4. Record 1 is still the first live one, so no forward walk is needed.
  const DeleteWalks w = remove(5);
  EXPECT_EQ(on_disk().last_live, 3u);
  EXPECT_EQ(w.backward.low, 3u);
  EXPECT_EQ(w.backward.high, 4u);
  EXPECT_FALSE(w.forward.contains(3));
  expect_consistent();
}

TEST_F(RecordTest, DeletingTheFirstLiveWalksForward) {
  for (int i = 1; i <= 4; ++i) add("CARD" + std::to_string(i));
  remove(2);
  // The walk passes deleted record 2 and stops at live record 3 without looking at 4. The last
  // live record is not affected, so the backward range stays at 0.
  const DeleteWalks w = remove(1);
  EXPECT_EQ(on_disk().first_live, 3u);
  EXPECT_TRUE(w.forward.contains(2));
  EXPECT_TRUE(w.forward.contains(3));
  EXPECT_FALSE(w.forward.contains(4));
  EXPECT_EQ(w.backward.low, 0u);
  expect_consistent();
}

TEST_F(RecordTest, DeletingTheOnlyRecordClearsLastAndFirstLive) {
  add("ONLY");
  remove(1);
  DataHeader h = on_disk();
  EXPECT_EQ(h.last_live, 0u);
  EXPECT_EQ(h.first_live, 0u);
  // Deleted records still count here, because they keep their place in the file.
  EXPECT_EQ(h.record_count, 1u);
  EXPECT_EQ(h.deleted_count, 1u);
  expect_consistent();
  // Among deleted records too: the walks cover them all and find nothing.
  add("A");
  add("B");
  add("C");
  remove(1);
  remove(3);
  // Records 1 and 3 are already gone, so record 2 is both first and last live. Both walks run to
  // the ends of the file, back to 1 and forward to 3.
  const DeleteWalks w = remove(2);
  h = on_disk();
  EXPECT_EQ(h.last_live, 0u);
  EXPECT_EQ(h.first_live, 0u);
  EXPECT_EQ(w.backward.low, 1u);
  EXPECT_EQ(w.forward.high, 3u);
  expect_consistent();
}

TEST_F(RecordTest, PutSetsTheChangedBitWithoutCarryingIntoDeleted) {
  add("CARD");
  ASSERT_TRUE(read_record(f_, 1));
  // The changed bit, 0x04, has to be set and not added. Adding 4 each time would turn 0x01 into
  // 0x11 on the fourth round, which is the status of a deleted record.
  for (int i = 0; i < 6; ++i) {
    put_record(f_, 1, false);
    commit_data_file(f_);
  }
  EXPECT_EQ(status_on_disk(1), 0x05);
  // The held bit is cleared by PUT.
  write_record_header(f_, 1, {0x45, f_.current.link});
  put_record(f_, 1, false);
  EXPECT_EQ(status_on_disk(1), 0x05);
  expect_consistent();
}

TEST_F(RecordTest, PutWithoutKeyChangeLeavesTheHeaderAlone) {
  add("CARD");
  const std::vector<uint8_t> before = read_bytes(path("CARDS2.DAT"));
  ASSERT_TRUE(read_record(f_, 1));
  cards_.record.data()[80] = 'X';
  // With false as the last argument only the record is written, and the 85 header bytes stay as
  // they were. With true, further down, the change time must move on.
  put_record(f_, 1, false);
  const std::vector<uint8_t> after = read_bytes(path("CARDS2.DAT"));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 85, after.begin()));
  // Byte 80 of the record lies behind the status byte and the link, at 418 + 5 + 80 = 503.
  EXPECT_EQ(after[418 + 5 + 80], 'X');
  put_record(f_, 1, true);
  EXPECT_NE(on_disk().change_time, decode_header(std::span<const uint8_t, 85>(before.data(), 85)).change_time);
}

TEST_F(RecordTest, ChangesWithinOneHundredthGetDifferentStamps) {
  // The clock is fixed: every change falls into the same hundredth of a second.
  std::vector<uint32_t> stamps = {combined_stamp(on_disk().change_time, on_disk().change_date)};
  for (int i = 0; i < 4; ++i) {
    add("C");
    stamps.push_back(combined_stamp(on_disk().change_time, on_disk().change_date));
  }
  remove(2);
  stamps.push_back(combined_stamp(on_disk().change_time, on_disk().change_date));
  // Compares each stamp with all earlier ones, not just its neighbour, so a value that comes back
  // later is caught too. The date must stay the same, which leaves the time to make the
  // difference.
  for (size_t i = 1; i < stamps.size(); ++i)
    for (size_t j = 0; j < i; ++j) EXPECT_NE(stamps[i], stamps[j]) << i << " " << j;
  EXPECT_EQ(on_disk().change_date, static_cast<uint32_t>(kDay));
}

TEST_F(RecordTest, MemoLinkFollowsAddPutAndDelete) {
  std::memset(cards_.memo.data(), 'N', 10);
  add("A");  // record 1 with a memo in block 1
  EXPECT_EQ(link_on_disk(1), 1u);
  // put_name does not touch the memo, so without this line record 2 would get the N text as well.
  std::memset(cards_.memo.data(), ' ', cards_.memo.length());
  add("B");  // a blank memo: link 0, no block
  EXPECT_EQ(link_on_disk(2), 0u);
  EXPECT_EQ(read_bytes(path("CARDS2.MEM")).size(), 6u + 256);

  ASSERT_TRUE(read_record(f_, 1));
  ASSERT_EQ(read_memo(f_), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cards_.memo.data()), 12), "NNNNNNNNNN  ");
  // The last of the 120 memo bytes, so the test also shows that the full length is written and
  // read back.
  cards_.memo.data()[119] = 'Z';
  put_record(f_, 1, false);
  // The changed notes go to a block of their own; the old one is given back only once the record
  // naming the new one is on the disk.
  EXPECT_EQ(link_on_disk(1), 2u);
  EXPECT_EQ(get_u32(&read_bytes(path("CARDS2.MEM"))[2]), 0u) << "block 1 not yet free";
  commit_data_file(f_);
  after_deletions_committed(f_);
  EXPECT_EQ(get_u32(&read_bytes(path("CARDS2.MEM"))[2]), 1u) << "block 1 freed after the commit";
  ASSERT_TRUE(read_record(f_, 1));
  ASSERT_EQ(read_memo(f_), 0);
  EXPECT_EQ(cards_.memo.data()[119], 'Z');
  remove(1);
  EXPECT_EQ(get_u32(&read_bytes(path("CARDS2.MEM"))[2]), 2u) << "block 2 freed";
  expect_consistent();
  // Any text will do, as long as the memo is not blank and needs a block. The free chain now
  // starts at block 2, the one freed last.
  std::memset(cards_.memo.data(), 'M', 5);
  EXPECT_EQ(add("C"), 1u);
  EXPECT_EQ(link_on_disk(1), 2u) << "the freed block is taken again";
  expect_consistent();
}

TEST_F(RecordTest, TruncatedRecordsStopTheProgramWith36) {
  for (int i = 1; i <= 3; ++i) add("CARD");
  std::vector<uint8_t> dat = read_bytes(path("CARDS2.DAT"));
  // Record 3 keeps 40 of its 95 bytes while the open file's header still counts three records, so
  // reading it must halt and name the data file.
  dat.resize(418 + 2 * 95 + 40);
  write_bytes(path("CARDS2.DAT"), dat);
  expect_halt([&] { read_record(f_, 3); }, 36);
  EXPECT_EQ(testing_files::last_halt().where, path("CARDS2.DAT"));
}

TEST_F(RecordTest, HeaderCountingMoreRecordsThanTheFileHoldsStopsWith36) {
  for (int i = 1; i <= 3; ++i) add("CARD");
  remove(1);
  remove(2);
  // The header claims far more records than the file holds: the forward walk for first_live
  // stops at the end of the file with 36 instead of walking on, and ADD does not append far away.
  f_.header.record_count = 0xFFFFFFF0u;
  ASSERT_TRUE(read_record(f_, 3));
  expect_halt([&] { delete_record(f_, 3); }, 36);
  // Empties the deleted chain so that ADD has to append, the path that depends on the false count.
  f_.header.free_head = 0;
  expect_halt([&] { add_record(f_); }, 36);
  EXPECT_LT(read_bytes(path("CARDS2.DAT")).size(), 1000u);
}

TEST_F(RecordTest, FreeHeadBeyondTheRecordsIsNotTaken) {
  add("A");
  // Record 77 does not exist, as the file holds one record, so ADD must ignore the chain and
  // append record 2.
  f_.header.free_head = 77;
  EXPECT_EQ(add("B"), 2u);
}

// ---- Files of other attributes ----

class AttributeTest : public DataDirTest {};

TEST_F(AttributeTest, WithoutReclaimAddAppends) {
  FileDeclaration d = app::CONFIG2_DECLARATION;
  // Replaces the whole attribute word, which leaves out the reclaim bit. Record 2 is deleted
  // below, yet the next add must give 4.
  d.attributes = file_attr::kCreate;
  DeclaredFile config(d);
  DataFile f(config);
  create_and_open(f, "CONF.DAT");
  for (int i = 0; i < 3; ++i) add_record(f);
  ASSERT_TRUE(read_record(f, 2));
  delete_record(f, 2);
  commit_data_file(f);
  after_deletions_committed(f);
  EXPECT_EQ(add_record(f), 4u);
  EXPECT_TRUE(check_data_file(path("CONF.DAT"), &d).empty());
  close_data_file(f);
}

TEST_F(AttributeTest, OwnedAndEncryptedFilesScrambleOnDiskAndReadBackPlain) {
  FileDeclaration d = app::CARDS2_DECLARATION;
  d.attributes |= file_attr::kOwned | file_attr::kEncrypted;
  DeclaredFile cards(d);
  DataFile f(cards);
  f.set_owner("SECRET");
  create_and_open(f, "OWN.DAT");
  put_name(cards, "PLAINNAME");
  std::memset(cards.memo.data(), 'Q', 20);
  add_record(f);
  const std::vector<uint8_t> b = read_bytes(path("OWN.DAT"));
  // The signature stays readable in a scrambled file, while the names in the header and the record
  // data do not.
  EXPECT_EQ(text_at(b, 0, 2), "C3");
  EXPECT_NE(text_at(b, 37, 6), "RECORD");
  EXPECT_NE(text_at(b, 418 + 5, 9), "PLAINNAME");
  // Byte 10 is the first byte of memo text, after the 6-byte file header and the 4-byte link of
  // block 1. It is combined by XOR with the low byte of the key.
  EXPECT_EQ(read_bytes(path("OWN.MEM"))[10], 'Q' ^ static_cast<uint8_t>(f.scramble_key & 0xFF));
  close_data_file(f);

  DataFile g(cards);
  g.set_owner("SECRET");
  ASSERT_EQ(open(g, "OWN.DAT").error, 0);
  EXPECT_EQ(g.header.record_count, 1u);
  // Empties the shared buffers, which still hold the name and memo from the add, so the values
  // compared below can only come from the file.
  cards.clear();
  ASSERT_TRUE(read_record(g, 1));
  ASSERT_EQ(read_memo(g), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cards.record.data()), 9), "PLAINNAME");
  EXPECT_EQ(cards.memo.data()[19], 'Q');
  close_data_file(g);

  DataFile wrong(cards);
  wrong.set_owner("GUESS");
  // A wrong owner gives the same error as a damaged header. The plain declaration below fails with
  // 47 instead, as the attributes do not match.
  EXPECT_EQ(open(wrong, "OWN.DAT").error, 36);
  // The declaration says plain: the owned bit of the file disagrees.
  DeclaredFile plain(app::CARDS2_DECLARATION);
  DataFile p(plain);
  EXPECT_EQ(open(p, "OWN.DAT").error, 47);
}

// Only a dot after the last separator starts an extension: the one in the directory b.c is left
// alone, and CARDS2 without an extension gets one added. A backslash counts as a separator too.
TEST(CompanionPath, ReplacesTheExtensionOfTheLastComponent) {
  EXPECT_EQ(companion_path("/a/b.c/CARDS2.DAT", "MEM"), "/a/b.c/CARDS2.MEM");
  EXPECT_EQ(companion_path("/a/b.c/CARDS2", "K01"), "/a/b.c/CARDS2.K01");
  EXPECT_EQ(companion_path("C:\\DATA\\X.DAT", "LOG"), "C:\\DATA\\X.LOG");
}

}  // namespace
}  // namespace vd
