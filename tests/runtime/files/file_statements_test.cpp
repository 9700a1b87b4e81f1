/*
 * Runs file statements (create, open, share, add, put, erase, get, set, next, previous, skip,
 * build) against real files on disk and checks what they post, read and write. The fixture creates
 * an empty, open CARDS2 set before each case, and afterwards closes it and runs a consistency
 * check over it. CARDS2 and the posted error code are shared state: a statement acts on the
 * current record buffer and file position, and error_code() must be read before the next statement
 * replaces it. Cases therefore mostly go: add cards, position with set, walk with next or
 * previous, then compare. Some edit bytes on disk, which they do only while the file is closed.
 */
#include "runtime/files/file_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/files.h"
#include "data_fixture.h"
#include "runtime/core/national.h"
#include "runtime/files/file_set_check.h"

namespace vd {
namespace {

using namespace vd::app;
using testing_files::expect_halt;
using testing_files::last_halt;

// Every case works on the card file set in a temporary directory of its own, which becomes the
// current directory; after each case the whole set must check clean.
class Statements : public testing_files::CurrentDirTest {
 protected:
  void SetUp() override {
    CurrentDirTest::SetUp();
    // State outside the file set is cleared too, so no case inherits settings or buffer contents
    // from the one before it.
    national_block().reset();
    CARDS2.clear();
    ASSERT_EQ(create(CARDS2), 0);
  }
  void TearDown() override {
    // A case may end with the file open or closed. The check reads the files from disk, so it
    // comes after the close and before the base class tears its directory down.
    if (is_open(CARDS2)) close(CARDS2);
    for (const std::string& p : check_file_set(path("CARDS2.DAT"), CARDS2_DECLARATION)) ADD_FAILURE() << p;
    CurrentDirTest::TearDown();
  }
  // Adds a card; its record number is the pointer.
  uint32_t card(const char* last, const char* first = "", int year = 1990, const char* company = "TOPPS",
                double value = 0) {
    // Clearing first means that fields not set here, and the memo, are blank instead of carrying
    // over from the card added before.
    CARDS2.clear();
    CARDS2.record.set(CAR_LASTNAME, Value::of_text(last));
    CARDS2.record.set(CAR_FIRSTNAME, Value::of_text(first));
    CARDS2.record.set(CAR_YEAR, Value::of_long(year));
    CARDS2.record.set(CAR_COMPANY, Value::of_text(company));
    CARDS2.record.set(CAR_VALUE, Value::of_real(value));
    add(CARDS2);
    EXPECT_EQ(error_code(), 0);
    return pointer(CARDS2);
  }
  // Text fields are padded to their full width, so the padding is clipped before names are
  // compared.
  std::string last_name() { return clip(CARDS2.record.value(CAR_LASTNAME).bytes()); }
  // The last names NEXT reads until it posts 33.
  std::vector<std::string> walk_forward() {
    // The walk starts wherever the last set left the position, so callers set an order first. Any
    // posted error ends it, not just the end of the file, so an unexpected failure shows up as a
    // list that is too short.
    std::vector<std::string> names;
    for (next(CARDS2); error_code() == 0; next(CARDS2)) names.push_back(last_name());
    return names;
  }
  KeyRef name_key() { return key_of(CARDS2, CAR_NAME_KEY); }
};

TEST_F(Statements, CreateWritesTheEmptyFileSet) {
  close(CARDS2);
  // Exact sizes in bytes with no card added. The 418 of the data file is also the offset of the
  // first record, which the changed bit case relies on when it reads byte 418.
  for (auto [name, size] : std::initializer_list<std::pair<const char*, uintmax_t>>{
           {"CARDS2.DAT", 418}, {"CARDS2.K01", 1024}, {"CARDS2.K02", 1024}, {"CARDS2.K03", 1024}, {"CARDS2.MEM", 6}})
    EXPECT_EQ(std::filesystem::file_size(path(name)), size) << name;
  EXPECT_EQ(vd::open(CARDS2), 0);
  // With no records the position is at both ends at once.
  EXPECT_TRUE(eof(CARDS2));
  EXPECT_TRUE(bof(CARDS2));
  EXPECT_EQ(records(CARDS2), 0);
}

TEST_F(Statements, NameKeyOrdersWithoutRegardToCaseAndKeepsDuplicatesInRecordOrder) {
  // The two Smiths differ only in case and company, so their name keys are equal and record order
  // decides: record 1 comes before record 3. Aaron, added second, still comes out first.
  card("smith", "Ozzie", 1985);
  card("Aaron", "Hank", 1954);
  card("SMITH", "ozzie", 1985, "FLEER");
  card("Mays", "Willie", 1951);
  set(name_key());
  EXPECT_EQ(walk_forward(), (std::vector<std::string>{"Aaron", "Mays", "smith", "SMITH"}));
  EXPECT_TRUE(eof(CARDS2));
}

TEST_F(Statements, BlankNameAndYearAreLeftOutOfTheirKeys) {
  // Both cards exist as records, but a blank key value makes no entry: neither is in the name or
  // year key, and only the first, with DONRUSS, is in the company key.
  card("", "", 0, "DONRUSS");
  card("", "", 0, "");
  EXPECT_EQ(records(CARDS2), 2);
  for (auto [key, entries] : std::initializer_list<std::pair<size_t, size_t>>{
           {CAR_NAME_KEY, 0}, {CAR_YEAR_KEY, 0}, {CAR_COMPANY_KEY, 1}}) {
    set(key_of(CARDS2, key));
    EXPECT_EQ(walk_forward().size(), entries) << key;
  }
}

TEST_F(Statements, PreviousFromTheStartReadsLastLiveRecord) {
  // Records 5 and 4 are deleted, so a PREVIOUS from the start has to pass over two dead slots at
  // the end of the file before it reaches record 3.
  for (const char* n : {"A", "B", "C", "D", "E"}) card(n);
  get(CARDS2, 5);
  erase(CARDS2);
  get(CARDS2, 4);
  erase(CARDS2);
  set(CARDS2);
  previous(CARDS2);
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(pointer(CARDS2), 3u);
  EXPECT_TRUE(bof(CARDS2) == false);
}

TEST_F(Statements, EofRightAfterTheLastRecordAndPreviousReadsItAgain) {
  for (const char* n : {"A", "B"}) card(n);
  set(CARDS2);
  next(CARDS2);
  // One of two records is read, so the end is not reached yet. It is reached as soon as B has been
  // read, before any NEXT fails.
  EXPECT_FALSE(eof(CARDS2));
  next(CARDS2);
  EXPECT_EQ(error_code(), 0);
  EXPECT_TRUE(eof(CARDS2));
  next(CARDS2);
  EXPECT_EQ(error_code(), err::kRecordNotAvailable);
  // The failed NEXT leaves no current record but keeps the position past the end, which is why the
  // PREVIOUS below reads B and not A.
  EXPECT_EQ(pointer(CARDS2), 0u);
  previous(CARDS2);
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(last_name(), "B");
}

TEST_F(Statements, SetByAValueBeyondEveryEntry) {
  for (const char* n : {"Banks", "Clemente"}) card(n);
  // The key value to look for is taken from the record buffer, so the buffer is cleared and only
  // the last name filled in.
  CARDS2.clear();
  CARDS2.record.set(CAR_LASTNAME, Value::of_text("Zisk"));
  set(name_key(), name_key());
  EXPECT_TRUE(eof(CARDS2));
  next(CARDS2);
  EXPECT_EQ(error_code(), err::kRecordNotAvailable);
  // Although nothing lies at or after Zisk, the position is past the last entry, and walking back
  // from it reads Clemente.
  previous(CARDS2);
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(last_name(), "Clemente");
}

TEST_F(Statements, SetByAValueFindsTheFirstEqualOrGreater) {
  for (const char* n : {"Banks", "Clemente", "Dawson"}) card(n);
  // An exact match (every component equal) is positioned both ways; any other only forwards.
  struct Case {
    const char* locator;
    int year;
    const char* next_reads;
    const char* previous_reads;  // "" when PREVIOUS posts 33
  } cases[] = {{"Clemente", 1990, "Clemente", "Clemente"}, {"Clemente", 0, "Clemente", "Banks"},
               {"C", 0, "Clemente", "Banks"}, {"A", 0, "Banks", ""}};
  // The cards have a blank first name and the year 1990. Clemente with 1990 matches in full, so
  // both directions read Clemente; Clemente with year 0 sorts just before that entry, so NEXT
  // reads Clemente and PREVIOUS reads Banks.
  auto locate = [](const Case& c) {
    CARDS2.clear();
    CARDS2.record.set(CAR_LASTNAME, Value::of_text(c.locator));
    CARDS2.record.set(CAR_YEAR, Value::of_long(c.year));
    set(key_of(CARDS2, CAR_NAME_KEY), key_of(CARDS2, CAR_NAME_KEY));
  };
  for (const auto& c : cases) {
    locate(c);
    next(CARDS2);
    EXPECT_EQ(last_name(), c.next_reads) << c.locator;
    // NEXT has moved the position, so it is set again before the other direction is tried.
    locate(c);
    previous(CARDS2);
    EXPECT_EQ(error_code() ? std::string() : last_name(), c.previous_reads) << c.locator;
  }
}

TEST_F(Statements, PhysicalWalkSkipsDeletedRecordsAndGetOfOnePosts35) {
  for (const char* n : {"A", "B", "C"}) card(n);
  get(CARDS2, 2);
  erase(CARDS2);
  set(CARDS2);
  EXPECT_EQ(walk_forward(), (std::vector<std::string>{"A", "C"}));
  get(CARDS2, 2);
  EXPECT_EQ(error_code(), err::kRecordNotFound);
  // Record numbers start at 1 and three slots were used, so 0, -1 and 4 fall outside the file,
  // while 2 above is a slot that exists but is deleted.
  for (int n : {0, -1, 4}) {
    get(CARDS2, n);
    EXPECT_EQ(error_code(), err::kRecordNotFound) << n;
  }
  put(CARDS2);  // the failed GET left no current record
  EXPECT_EQ(error_code(), err::kRecordNotAvailable);
}

TEST_F(Statements, GetDoesNotDisturbAWalk) {
  for (const char* n : {"A", "B", "C"}) card(n);
  set(CARDS2);
  next(CARDS2);
  get(CARDS2, 3);
  // GET fills the buffer with C, yet the walk keeps its own position after A, so the NEXT below
  // reads B.
  EXPECT_EQ(last_name(), "C");
  next(CARDS2);
  EXPECT_EQ(last_name(), "B");
}

TEST_F(Statements, SkipStopsOnTheEndEntriesOfAKey) {
  for (const char* n : {"A", "B", "C"}) card(n);
  set(name_key());
  next(CARDS2);
  // Stepping back from A finds nothing before it, so SKIP stays on A and the NEXT that follows
  // reads B, not A.
  skip(CARDS2, -1);
  EXPECT_TRUE(bof(CARDS2));
  next(CARDS2);
  EXPECT_EQ(last_name(), "B");
  // Five steps from B run out at C. The position is on C itself, not past it, so PREVIOUS reads B,
  // unlike after a NEXT that failed at the end.
  skip(CARDS2, 5);
  EXPECT_TRUE(eof(CARDS2));
  previous(CARDS2);
  EXPECT_EQ(last_name(), "B");
  set(name_key());
  // From the start, step one is A and step two is B, which leaves C for the NEXT.
  skip(CARDS2, 2);  // the first entry counts as the first step
  next(CARDS2);
  EXPECT_EQ(last_name(), "C");
}

TEST_F(Statements, PutWithoutAKeyChangeLeavesTheHeaderAlone) {
  card("Ryan", "Nolan", 1968);
  // The file is read from disk while still open, so a PUT must have reached the disk by the time
  // it returns.
  const std::vector<uint8_t> before = testing_files::read_bytes(path("CARDS2.DAT"));
  get(CARDS2, 1);
  CARDS2.record.set(CAR_VALUE, Value::of_real(250));
  put(CARDS2);
  EXPECT_EQ(error_code(), 0);
  const std::vector<uint8_t> after = testing_files::read_bytes(path("CARDS2.DAT"));
  // Only the first 85 bytes are compared, because the record further on has to change: the second
  // check makes sure that the new value was written.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 85, after.begin()));
  EXPECT_NE(before, after);
  // A changed name moves the key entry and stamps the file.
  CARDS2.record.set(CAR_LASTNAME, Value::of_text("Seaver"));
  put(CARDS2);
  const std::vector<uint8_t> changed = testing_files::read_bytes(path("CARDS2.DAT"));
  EXPECT_FALSE(std::equal(after.begin(), after.begin() + 85, changed.begin()));
  set(name_key());
  next(CARDS2);
  EXPECT_EQ(last_name(), "Seaver");
}

TEST_F(Statements, PutSetsTheChangedBitWithoutLosingTheDeletedBit) {
  card("Koufax");
  get(CARDS2, 1);
  // Repeating the PUT shows that the bit is set and not added: six additions would carry into the
  // neighbouring bits, while setting it again leaves the byte as it was.
  for (int i = 0; i < 6; ++i) {
    CARDS2.record.set(CAR_VALUE, Value::of_long(i));
    put(CARDS2);
  }
  const std::vector<uint8_t> bytes = testing_files::read_bytes(path("CARDS2.DAT"));
  // An empty data file is 418 bytes long, so offset 418 is the first byte of record 1.
  EXPECT_EQ(bytes[418], 0x05);
  EXPECT_EQ(records(CARDS2), 1);
}

TEST_F(Statements, OpeningAnOpenFilePosts51) {
  // The create in SetUp leaves the file open, so both ways of opening it are refused.
  EXPECT_EQ(vd::open(CARDS2), err::kFileAlreadyOpen);
  EXPECT_EQ(share(CARDS2), err::kFileAlreadyOpen);
  close(CARDS2);
  EXPECT_EQ(close(CARDS2), err::kFileNotOpen);
  EXPECT_EQ(share(CARDS2), 0);
  EXPECT_TRUE(is_shared(CARDS2));
}

TEST_F(Statements, MissingKeyFileMustBeRebuilt) {
  card("Gehrig");
  card("Ruth");
  close(CARDS2);
  std::filesystem::remove(path("CARDS2.K02"));
  EXPECT_EQ(share(CARDS2), err::kKeyMustBeRebuilt);
  // An opening that posts this error must not leave the file half open, since BUILD below starts
  // from a closed file.
  EXPECT_FALSE(is_open(CARDS2));
  EXPECT_EQ(vd::open(CARDS2), err::kKeyMustBeRebuilt);
  // BUILD opens the closed file itself, makes the missing key file again and leaves the file open
  // for the walk.
  build(CARDS2);
  EXPECT_EQ(error_code(), 0);
  EXPECT_TRUE(is_open(CARDS2));
  set(key_of(CARDS2, CAR_YEAR_KEY));
  EXPECT_EQ(walk_forward().size(), 2u);
}

TEST_F(Statements, BuildOfASharedFileStops) {
  close(CARDS2);
  share(CARDS2);
  expect_halt([] { build(CARDS2); }, err::kExclusiveRequired);
}

TEST_F(Statements, WrongSignatureStopsShare) {
  close(CARDS2);
  std::vector<uint8_t> bytes = testing_files::read_bytes(path("CARDS2.DAT"));
  bytes[0] = 'X';
  testing_files::write_bytes(path("CARDS2.DAT"), bytes);
  expect_halt([] { share(CARDS2); }, err::kInvalidDataFile);
  reset_file_engine();
  // The first byte is put back because TearDown checks this same file and would report the changed
  // one.
  bytes[0] = 0x43;
  testing_files::write_bytes(path("CARDS2.DAT"), bytes);
}

TEST_F(Statements, RefusedBitIsPostedWith27) {
  close(CARDS2);
  std::vector<uint8_t> bytes = testing_files::read_bytes(path("CARDS2.DAT"));
  bytes[2] |= 0x10;
  testing_files::write_bytes(path("CARDS2.DAT"), bytes);
  EXPECT_EQ(share(CARDS2), 27);
  EXPECT_FALSE(is_open(CARDS2));
  // The bit is cleared again for the check in TearDown; the other bits of the byte stay as they
  // were.
  bytes[2] &= static_cast<uint8_t>(~0x10);
  testing_files::write_bytes(path("CARDS2.DAT"), bytes);
}

TEST_F(Statements, FileNameRules) {
  const FieldDef fields[] = {{"X:NAME", Shape::string(4), 0}};
  struct Case {
    const char* name;
    int create_posts;
  } cases[] = {{"BAD NAME.DAT", err::kInvalidFilename}, {"TOOLONGNAME.DAT", err::kInvalidFilename},
               {"NOTES.LOG", 66}, {"NOTES.K01", 66}, {"NOTES.MEM", 66}, {"NOTES.K10", 0}, {"SUB\\..", err::kInvalidFilename},
               {"NOTES", 0}};
  // CREATE posts its refusal and returns, so one loop can cover every name. K01 is refused as an
  // extension but K10 is accepted, and a name without an extension gets DAT, as the exists check
  // below shows.
  for (const auto& c : cases) {
    const FileDeclaration d{FileKind::Data, c.name, "X", file_attr::kCreate, "RECORD", "   ", 4, fields, {}, {"", 0, 0, {}}};
    DeclaredFile file(d);
    EXPECT_EQ(create(file), c.create_posts) << c.name;
    if (is_open(file)) close(file);
  }
  EXPECT_TRUE(std::filesystem::exists(path("NOTES.DAT")));
  const FileDeclaration log{FileKind::Data, "NOTES.LOG", "X", file_attr::kCreate, "RECORD", "   ", 4, fields, {}, {"", 0, 0, {}}};
  DeclaredFile file(log);
  // The same name that CREATE only posts 66 for stops the program when it is opened.
  expect_halt([&] { vd::open(file); }, 66);
  reset_file_engine();
}

// A file opened for this station alone is read ahead in pieces while a walk goes through it in
// record order, and read exactly where it lands while a walk goes in key order. Either way each
// NEXT must give what the files hold: across a run of deleted records (a gap of freed blocks in
// the memo file), blank memos, reclaimed slots and blocks, and a PUT of the card the walk comes
// to next.
TEST_F(Statements, WalksGiveWhatTheFilesHoldAcrossGapsAndChanges) {
  struct Card {
    std::string name, notes;
  };
  // What the files should hold, by record number. ADD reports the number it used, so the model
  // stays right whichever freed slot is taken, and going through the map gives record order.
  std::map<uint32_t, Card> model;
  auto set_notes = [](const std::string& notes) {
    // All four lines of 30 are written, the unused ones as blanks, so no old text is left behind.
    // A note of 78 characters gives 30, 30, 18 and a blank line.
    for (size_t line = 0; line < 4; ++line)
      CARDS2.memo.set(CAR_NOTES, Value::of_text(line * 30 < notes.size() ? notes.substr(line * 30, 30) : ""), line);
  };
  auto notes_read = [] {
    std::string notes;
    // Each line but the last one in use is full, so joining them restores the text, and one clip
    // at the end removes the padding.
    for (size_t line = 0; line < 4; ++line) {
      const auto b = CARDS2.memo.value(CAR_NOTES, line).bytes();
      notes += std::string(b.begin(), b.end());
    }
    return clip(notes);
  };
  auto add_card = [&](int i) {
    char name[8];
    // 7919 shares no factor with 1000, so the 640 numbers are all different and key order has no
    // ties. Four digits with leading zeros make text order the same as number order.
    std::snprintf(name, sizeof name, "N%04d", i * 7919 % 1000);
    // Every fifth note is blank. The others vary in length up to 107 characters, for card 599,
    // which fits in the 120 that four lines hold.
    const std::string notes = i % 5 == 0 ? "" : "note " + std::to_string(i) + std::string(static_cast<size_t>(i % 100), 'x');
    CARDS2.clear();
    CARDS2.record.set(CAR_LASTNAME, Value::of_text(name));
    set_notes(notes);
    add(CARDS2);
    // A failure here returns from the lambda only; the loop that calls it goes on.
    ASSERT_EQ(error_code(), 0);
    model[pointer(CARDS2)] = {name, notes};
  };
  for (int i = 0; i < 600; ++i) add_card(i);
  for (uint32_t r = 200; r < 260; ++r) {  // 60 records and their blocks: 15 KiB of the memo file
    get(CARDS2, static_cast<int32_t>(r));
    erase(CARDS2);
    model.erase(r);
  }
  for (int i = 600; i < 610; ++i) add_card(i);  // into reclaimed slots and blocks
  for (int i = 610; i < 640; ++i) add_card(i);

  for (const bool by_key : {false, true}) {
    SCOPED_TRACE(by_key ? "in key order" : "in record order");
    std::vector<uint32_t> order;
    for (const auto& [r, c] : model) order.push_back(r);
    if (by_key) std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return model[a].name < model[b].name; });
    if (by_key) set(name_key());
    else set(CARDS2);
    size_t at = 0;
    for (next(CARDS2); error_code() == 0; next(CARDS2), ++at) {
      // Stops a walk that gives too many records before order is read past its end; the count
      // after the loop catches one that ends too soon.
      ASSERT_LT(at, order.size());
      ASSERT_EQ(pointer(CARDS2), order[at]) << at;
      EXPECT_EQ(last_name(), model[order[at]].name) << at;
      EXPECT_EQ(notes_read(), model[order[at]].notes) << at;
      // 600 cards less 60 plus 40 leave 580, so there is a card after this one. GET does not move
      // the walk and the name stays the same, so the next step must still reach this card and show
      // its new notes.
      if (at == 300) {  // the next card changes before the walk reads it
        const uint32_t r = order[at + 1];
        get(CARDS2, static_cast<int32_t>(r));
        ASSERT_EQ(error_code(), 0);
        model[r].notes = "changed " + std::string(by_key ? "by key " : "by number ") + std::string(60, 'y');
        set_notes(model[r].notes);
        put(CARDS2);
        ASSERT_EQ(error_code(), 0);
      }
    }
    EXPECT_EQ(at, order.size());
  }
}

TEST_F(Statements, ReclaimedRecordsAndMemos) {
  for (const char* n : {"A", "B", "C", "D", "E"}) card(n);
  get(CARDS2, 3);
  erase(CARDS2);
  CARDS2.clear();
  CARDS2.record.set(CAR_LASTNAME, Value::of_text("F"));
  CARDS2.memo.set(CAR_NOTES, Value::of_text("mint condition"), 0);
  add(CARDS2);
  EXPECT_EQ(pointer(CARDS2), 3u);
  // The buffer still holds the memo just added, so it is cleared to make sure that the text below
  // was read from the file.
  CARDS2.clear();
  get(CARDS2, 3);
  EXPECT_EQ(clip(CARDS2.memo.value(CAR_NOTES, 0).bytes()), "mint condition");
  EXPECT_EQ(records(CARDS2), 5);
}

// A pass that reads its cards without their memos: NEXT and PREVIOUS leave the memo buffer
// blank, GET still reads the memo, a PUT of a card read so keeps its memo as the file has it, and
// once the pass is over NEXT reads memos again; in a shared file as in one opened exclusively.
TEST_F(Statements, APassThatLeavesMemosUnreadKeepsThemWhole) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "opened exclusively");
    // The file is open from SetUp or from the round before; it is closed and created anew so that
    // each way of opening starts with just these two cards.
    close(CARDS2);
    ASSERT_EQ(create(CARDS2), 0);
    for (const char* n : {"A", "B"}) {
      CARDS2.clear();
      CARDS2.record.set(CAR_LASTNAME, Value::of_text(n));
      CARDS2.memo.set(CAR_NOTES, Value::of_text(std::string("notes of ") + n), 0);
      add(CARDS2);
    }
    close(CARDS2);
    ASSERT_EQ(shared ? share(CARDS2) : vd::open(CARDS2), 0);
    auto notes = [] { return clip(CARDS2.memo.value(CAR_NOTES, 0).bytes()); };
    {
      // The pass lasts as long as this object, so the closing brace of the block is what makes
      // NEXT read memos again.
      const MemosUnread cards_alone(CARDS2);
      set(name_key());
      next(CARDS2);
      EXPECT_EQ(last_name(), "A");
      EXPECT_EQ(notes(), "");
      CARDS2.record.set(CAR_VALUE, Value::of_real(9.5));
      put(CARDS2);  // the blank buffer is not the card's memo
      EXPECT_EQ(error_code(), 0);
      next(CARDS2);
      EXPECT_EQ(notes(), "");
      previous(CARDS2);
      EXPECT_EQ(notes(), "");
      get(CARDS2, 2);
      EXPECT_EQ(notes(), "notes of B") << "GET reads the memo";
    }
    set(name_key());
    next(CARDS2);
    EXPECT_EQ(notes(), "notes of A");
    // The value put during the pass must have been saved although the memo was left alone. It is
    // compared in the form in which the field stores it, a decimal of 9 digits with 2 places.
    EXPECT_EQ(CARDS2.record.value(CAR_VALUE).bytes(), convert(Value::of_real(9.5), Shape::decimal(9, 2)).bytes());
  }
}

TEST_F(Statements, PointerOfAKeyIsTheOrdinal) {
  for (const char* n : {"C", "A", "B"}) card(n);
  get(CARDS2, 1);
  // Record 1 is C, the third entry in name order after A and B, so its place in the key is 3
  // though its record number is 1.
  EXPECT_EQ(pointer(name_key()), 3u);
  get(name_key(), 1);
  EXPECT_EQ(last_name(), "A");
  get(name_key(), 4);
  EXPECT_EQ(error_code(), err::kRecordNotFound);
}

TEST_F(Statements, GetByKeyValue) {
  card("Aaron", "Hank", 1954);
  card("Banks", "Ernie", 1953);
  CARDS2.clear();
  // The name is given in another case and still matches, because the key ignores case.
  CARDS2.record.set(CAR_LASTNAME, Value::of_text("BANKS"));
  CARDS2.record.set(CAR_FIRSTNAME, Value::of_text("ernie"));
  CARDS2.record.set(CAR_YEAR, Value::of_long(1953));
  get(CARDS2, name_key());
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(pointer(CARDS2), 2u);
  // One differing component is enough to fail: GET wants the whole key value and does not settle
  // for the nearest entry as SET does.
  CARDS2.record.set(CAR_YEAR, Value::of_long(1952));
  get(CARDS2, name_key());
  EXPECT_EQ(error_code(), err::kRecordNotFound);
}

TEST_F(Statements, DeletingTheLastEntryOfTheOrderSetsEof) {
  for (const char* n : {"A", "B"}) card(n);
  set(name_key());
  next(CARDS2);
  get(CARDS2, 2);
  erase(CARDS2);
  EXPECT_TRUE(eof(CARDS2));
  EXPECT_EQ(pointer(CARDS2), 0u);
  erase(CARDS2);
  EXPECT_EQ(error_code(), err::kRecordNotAvailable);
}

TEST_F(Statements, ManyCardsStayConsistent) {
  for (int i = 0; i < 300; ++i) {
    const std::string name = "N" + std::to_string((i * 7919) % 1000);
    card(name.c_str(), "X", 1950 + i % 46);
  }
  // Every third card goes, 1, 4, 7 and so on to 298, which leaves 200 in the file.
  for (int n = 1; n <= 300; n += 3) {
    get(CARDS2, n);
    erase(CARDS2);
  }
  for (int n = 2; n <= 300; n += 5) {
    get(CARDS2, n);
    // Some of these numbers, such as 7 and 22, were deleted above; their GET posts an error and
    // they are passed over.
    if (error_code()) continue;
    CARDS2.record.set(CAR_LASTNAME, Value::of_text("M" + std::to_string(n)));
    put(CARDS2);
  }
  set(name_key());
  const std::vector<std::string> names = walk_forward();
  EXPECT_EQ(static_cast<int32_t>(names.size()), records(CARDS2));
  // The names are all in capitals, so plain text order agrees with the key's order. The renamed
  // cards start with M and have to move ahead of every N.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

}  // namespace
}  // namespace vd

namespace vd {
namespace {

TEST_F(Statements, AnOpeningThatFailsLeavesAStaleLockOnDiskUntouched) {
  close(CARDS2);
  std::vector<uint8_t> bytes = testing_files::read_bytes(path("CARDS2.DAT"));
  for (int i = 71; i < 75; ++i) bytes[static_cast<size_t>(i)] = 0xFF;  // a pending marker left behind
  testing_files::write_bytes(path("CARDS2.DAT"), bytes);
  // Renamed instead of removed, so that the same memo file can be put back for the second opening.
  std::filesystem::rename(path("CARDS2.MEM"), path("CARDS2.SAV"));
  EXPECT_EQ(vd::open(CARDS2), err::kFileNotFound);  // the memo file's DOS error
  // The whole file is compared: an opening that cannot finish must not write to the data file, not
  // even to clear the marker.
  EXPECT_EQ(testing_files::read_bytes(path("CARDS2.DAT")), bytes);
  std::filesystem::rename(path("CARDS2.SAV"), path("CARDS2.MEM"));
  EXPECT_EQ(vd::open(CARDS2), 0);  // now the stale marker is cleared at once
  EXPECT_EQ(testing_files::read_bytes(path("CARDS2.DAT"))[71], 0);
}

}  // namespace
}  // namespace vd

namespace vd {
namespace {

TEST_F(Statements, AnImplicitOpeningThatFailsStopsNamingTheStatement) {
  const FieldDef fields[] = {{"X:NAME", Shape::string(4), 0}};
  const FileDeclaration bad{FileKind::Data, "BAD NAME.DAT", "X", file_attr::kCreate, "RECORD", "   ", 4, fields, {}, {"", 0, 0, {}}};
  DeclaredFile file(bad);
  struct Case {
    std::function<void()> statement;
    const char* where;
  } cases[] = {{[&] { add(file); }, "ERROR IN ADD"}, {[&] { set(file); }, "ERROR IN SET"},
               {[&] { get(file, 1); }, "ERROR FROM GET"}, {[&] { hold(file); }, "ERROR IN HOLD"}};
  for (const auto& c : cases) {
    expect_halt(c.statement, err::kInvalidFilename);
    EXPECT_EQ(last_halt().where, c.where);
  }
  reset_file_engine();
}

}  // namespace
}  // namespace vd
