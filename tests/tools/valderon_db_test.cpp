// valderon-db end to end: the real program run as a child process on small file sets in a
// temporary directory. Damage is made by editing bytes of the files; another station is this
// test process holding the set open through the engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/files.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/files/data_file.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/key_node.h"
#include "tests/tools/valderon_db_fixture.h"

namespace vd {
namespace {

using namespace dbtest;

TEST_F(ValderonDb, CleanSetChecksCleanAndAMissingSetCannotBeRead) {
  EXPECT_EQ(db({"check"}).status, 2);  // nothing there yet
  import_rows(kThreeCards);
  const Outcome r = db({"check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("CARDS2: clean"), std::string::npos) << r.out;
  EXPECT_EQ(db({"check", "CONFIG2"}).status, 2);  // the card import made no configuration set
}

// Each kind of damage, made in the bytes of one file, is reported with exit status 1.
TEST_F(ValderonDb, EachKindOfDamageIsReported) {
  struct Damage {
    const char* what;
    void (*make)(ValderonDb&);
    const char* reported;
  };
  const Damage damages[] = {
      {"a record whose key entry is missing",
       [](ValderonDb& t) {
         // The name key's only leaf loses its last entry; the header follows, so only the
         // missing entry is wrong.
         std::vector<uint8_t> k = t.bytes("CARDS2.K01");
         KeyHeader h;
         h.read(k.data());
         uint8_t* leaf = &k[kKeyNodeSize * h.root_node];
         const int count = leaf[0];
         std::fill_n(leaf + kKeyNodeEntries + (count - 1) * h.entry_size, h.entry_size, 0);
         leaf[0] = static_cast<uint8_t>(count - 1);
         h.entry_count -= 1;
         h.last_record = get_u32(leaf + kKeyNodeEntries + (count - 2) * h.entry_size);
         h.write(k.data());
         t.put_bytes("CARDS2.K01", k);
       },
       "record 3 has no entry with its key value"},
      {"a wrong last_live",
       [](ValderonDb& t) {
         std::vector<uint8_t> d = t.bytes("CARDS2.DAT");
         put_u32(&d[header_at::last_live], 2);
         t.put_bytes("CARDS2.DAT", d);
       },
       "last_live 2, highest live record 3"},
      {"a memo block used twice",
       [](ValderonDb& t) {
         // Record 2's memo link names record 1's first block.
         std::vector<uint8_t> d = t.bytes("CARDS2.DAT");
         const uint32_t offset = get_u32(&d[header_at::data_offset]);
         const uint16_t length = get_u16(&d[header_at::record_length]);
         const uint32_t first = get_u32(&d[offset + 1]);
         put_u32(&d[offset + length + 1], first);
         t.put_bytes("CARDS2.DAT", d);
       },
       "is also in the memo of record 1"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    fs::remove_all(set_dir());
    fs::create_directory(set_dir());
    import_rows(kThreeCards);
    damage.make(*this);
    const Outcome r = db({"check", "CARDS2"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(damage.reported), std::string::npos) << r.out;
  }
}

TEST_F(ValderonDb, BrokenLeafLinkIsReported) {
  // Enough cards for a name key of two levels.
  std::string rows;
  for (int i = 0; i < 30; ++i) rows += "Player" + std::to_string(100 + i) + ",A,Topps,1,1990,,,,\r\n";
  import_rows(rows);
  std::vector<uint8_t> k = bytes("CARDS2.K01");
  KeyHeader h;
  h.read(k.data());
  ASSERT_GE(h.depth, 2);
  uint32_t leaf = h.root_node;
  for (int level = 1; level < h.depth; ++level) leaf = get_u32(&k[kKeyNodeSize * leaf + kKeyNodeEntries]);
  ASSERT_NE(get_u32(&k[kKeyNodeSize * leaf + KeyNode::kNext]), 0u);
  put_u32(&k[kKeyNodeSize * leaf + KeyNode::kNext], 0);
  put_bytes("CARDS2.K01", k);

  const Outcome r = db({"check"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("node " + std::to_string(leaf) + " links on to 0, should be"), std::string::npos) << r.out;
}

// What import reads, dump gives back: every text (quotes, commas, line breaks, code page 437
// letters), the numbers with their decimals, the notes' lines; the record number first.
TEST_F(ValderonDb, ImportThenDumpGivesBackTheCards) {
  const std::string rows =
      "\"O\"\"Neil\",Paul,\"Fleer, Inc\",7A,1989,1.5,25000,ONEIL.PCX,\"line one\nline two\n\nline four\"\r\n"
      "Muñoz,José,Upper Deck,12,1995,0.25,99999.99,,\r\n"
      ",,,,,,,,\r\n";  // a blank card: in the file, in no key
  import_rows(rows);
  const Outcome r = db({"dump"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "record,lastname,firstname,company,number,year,price,value,scanimage,notes\r\n"
            "1,\"O\"\"Neil\",Paul,\"Fleer, Inc\",7A,1989,1.50,25000.00,ONEIL.PCX,\"line one\nline two\n\nline four\"\r\n"
            "2,Muñoz,José,Upper Deck,12,1995,0.25,99999.99,,\r\n"
            "3,,,,,0,0.00,0.00,,\r\n");
  // In name order the blank card is left out.
  const Outcome by_name = db({"dump", "--key", "name_key"});
  ASSERT_EQ(by_name.status, 0) << by_name.err;
  EXPECT_EQ(by_name.out.find("\n3,"), std::string::npos) << by_name.out;
  EXPECT_LT(by_name.out.find("\n2,Mu"), by_name.out.find("\n1,\"O")) << by_name.out;
  EXPECT_EQ(db({"check"}).status, 0);

  // A second import adds the cards again.
  import_rows(rows);
  EXPECT_NE(db({"dump"}).out.find("\n6,,,"), std::string::npos);
}

// Text goes through code page 437 on the way in and back to UTF-8 on the way out.
TEST_F(ValderonDb, ExportRoundTripsNonAsciiThroughCodePage437) {
  const std::string rows = "Peña,José,Topps,1,1960,,,,Señor é\r\n";
  import_rows(rows);
  const std::vector<uint8_t> dat = bytes("CARDS2.DAT");
  const uint32_t offset = get_u32(&dat[header_at::data_offset]);
  EXPECT_EQ(std::string(dat.begin() + offset + 5, dat.begin() + offset + 10), "Pe\xA4" "a ");  // ñ is 0xA4
  EXPECT_EQ(dat[offset + 5 + 20 + 3], 0x82);                                                   // é is 0x82

  ASSERT_EQ(db({"export", "out.csv"}).status, 0);
  EXPECT_EQ(slurp(dir_ + "/out.csv"), std::string(kHeader) + "Peña,José,Topps,1,1960,0.00,0.00,,Señor é\r\n");
  // Back in again: the same export.
  fs::remove_all(set_dir());
  fs::create_directory(set_dir());
  ASSERT_EQ(db({"import", "out.csv"}).status, 0);
  ASSERT_EQ(db({"export", "again.csv"}).status, 0);
  EXPECT_EQ(slurp(dir_ + "/again.csv"), slurp(dir_ + "/out.csv"));
}

// export writes each card as dump writes it, without the record number: quotes, commas, line
// breaks, letters of code page 437 below and above ASCII, signs, zeros, and notes whose blank
// rows between are kept and blank rows at the end left out.
TEST_F(ValderonDb, ExportWritesEveryCardAsDumpDoesWithoutItsNumber) {
  import_rows(
      "\"O\"\"Neil\",Paul,\"Fleer, Inc\",7A,1989,1.5,25000,ONEIL.PCX,\"line one\nline two\n\nline four\"\r\n"
      "Muñoz,José,Upper Deck,12,1995,0.25,99999.99,,\r\n"
      ",,,,,,,,\r\n"
      "☺⌂ß,Ω,\"Say \"\"hi\"\"\",-1,-5,-12.5,-0.01,A,\"only\n\n\n\"\r\n"
      "Zero,,,0,0,0,0,,\"\nsecond\"\r\n");
  const Outcome dumped = db({"dump"});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  ASSERT_EQ(db({"export", "out.csv"}).status, 0);
  std::string expected;
  for (size_t at = dumped.out.find("\r\n") + 2; at < dumped.out.size();) {
    const size_t comma = dumped.out.find(',', at);
    size_t end = dumped.out.find("\r\n", comma);
    // A quoted field may hold CR LF of its own: a line ends where quotes balance.
    while (std::count(dumped.out.begin() + static_cast<std::ptrdiff_t>(comma), dumped.out.begin() + static_cast<std::ptrdiff_t>(end), '"') % 2)
      end = dumped.out.find("\r\n", end + 2);
    expected += dumped.out.substr(comma + 1, end + 2 - comma - 1);
    at = end + 2;
  }
  EXPECT_EQ(slurp(dir_ + "/out.csv"), std::string(kHeader) + expected);
  EXPECT_NE(expected.find("☺⌂ß,Ω,\"Say \"\"hi\"\"\",-1,-5,-12.50,-0.01,A,only\r\n"), std::string::npos) << expected;
}

// A row a card cannot hold is refused with its row number and the reason, and nothing of the
// file goes in, not even the good rows before it.
TEST_F(ValderonDb, RefusedRowImportsNothing) {
  import_rows("Able,Al,Topps,1,1960,,,,\r\n");
  const std::string good = "Good,Row,Topps,2,1961,1.00,1.00,,\r\n";
  const std::pair<std::string, const char*> cases[] = {
      {"Bad,Row,Topps,3,19x5,,,,\r\n", "row 3 (line 3): year is not a number"},
      {"Bad,Row,Topps,3,123456,,,,\r\n", "year has more than 5 digits before the point"},
      {"Bad,Row,Topps,3,1990.5,,,,\r\n", "year must be a whole number"},
      {"Bad,Row,Topps,3,1990,1.234,,,\r\n", "price has more than 2 decimals"},
      {"Bad,Row,Topps,3,1990,,1234567890,,\r\n", "value has more than 9 digits before the point"},
      {"ABCDEFGHIJKLMNOPQRSTU,Row,Topps,3,1990,,,,\r\n", "lastname is 21 characters long, at most 20 fit"},
      {"Bad,Row,Topps €,3,1990,,,,\r\n", "company holds € (U+20AC), which code page 437 does not have"},
      {"Bad,Row,Topps,3,1990,,,,\"a\nb\nc\nd\ne\"\r\n", "notes needs 5 rows of 30 characters, at most 4 fit"},
      {"Bad,Row,Topps,3,1990,,,," + std::string(121, 'n') + "\r\n", "notes needs 5 rows of 30 characters"},
      {"Bad,Row,Topps,3,1990,,,,\"ok\n" + std::string(91, 'n') + "\"\r\n", "notes needs 5 rows"},
      {"Bad,Row,Topps,3,1990\r\n", "row 3 (line 3): 5 values, the header names 9 columns"},
      {"Bad,\"Row,Topps,3,1990,,,,\r\n", "a quoted field is never closed"},
  };
  for (const auto& [row, reason] : cases) {
    SCOPED_TRACE(row);
    spill(dir_ + "/bad.csv", std::string(kHeader) + good + row);
    const Outcome r = db({"import", "bad.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing imported"), std::string::npos) << r.err;
  }
  const Outcome dump = db({"dump"});
  EXPECT_EQ(dump.out, "record,lastname,firstname,company,number,year,price,value,scanimage,notes\r\n"
                      "1,Able,Al,Topps,1,1960,0.00,0.00,,\r\n");

  // Refused into a directory without a set: no set is created either.
  fs::remove_all(set_dir());
  fs::create_directory(set_dir());
  spill(dir_ + "/bad.csv", std::string(kHeader) + "Bad,Row,Topps,3,19x5,,,,\r\n");
  EXPECT_EQ(db({"import", "bad.csv"}).status, 1);
  EXPECT_FALSE(fs::exists(in_set("CARDS2.DAT")));
}

// Imports started together on a directory without a set: one CREATE makes it, the others find it
// while it is being made, and every card of every import goes in.
TEST_F(ValderonDb, ImportsStartedTogetherAllGoIn) {
  std::string rows;
  for (int i = 0; i < 20; ++i) rows += "Name" + std::to_string(i) + ",F,Topps,1,1990,,,,n\r\n";
  spill(dir_ + "/cards.csv", std::string(kHeader) + rows);
  std::vector<Child> children;
  for (int i = 0; i < 3; ++i) children.push_back(start({"import", "cards.csv"}, std::to_string(i + 1)));
  for (const Child& c : children) {
    const Outcome r = wait_for(c);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  const Outcome dump = db({"dump"});
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 61) << dump.out;
  EXPECT_EQ(db({"check"}).status, 0);
}

TEST_F(ValderonDb, HeaderMustNameTheColumns) {
  spill(dir_ + "/h.csv", "lastname,firstname,company,number,year,price,value,scanimage,note\r\nA,B,C,1,1990,,,,\r\n");
  const Outcome r = db({"import", "h.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unknown column \"note\""), std::string::npos) << r.err;
  spill(dir_ + "/h.csv", "lastname,year,lastname\r\nA,1990,B\r\n");
  EXPECT_NE(db({"import", "h.csv"}).err.find("column lastname named twice"), std::string::npos);
  // Any order is taken.
  spill(dir_ + "/h.csv", "notes,value,price,year,number,company,firstname,lastname,scanimage\r\nn,2,1,1990,9,C,B,A,S\r\n");
  ASSERT_EQ(db({"import", "h.csv"}).status, 0);
  EXPECT_NE(db({"dump"}).out.find("1,A,B,C,9,1990,1.00,2.00,S,n\r\n"), std::string::npos);
}

// Another station has the set open shared: rebuild refuses with a clear message and changes
// nothing, while an import works beside it.
TEST_F(ValderonDb, RebuildWhileAnotherStationHasTheSetGivesTheClearMessage) {
  import_rows(kThreeCards);
  const fs::path here = fs::current_path();
  fs::current_path(set_dir());
  ASSERT_EQ(share(app::CARDS2), 0);
  fs::current_path(here);

  const std::vector<uint8_t> key_before = bytes("CARDS2.K01");
  const Outcome r = db({"rebuild", "CARDS2"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("cannot rebuild the keys: another station has the files open"), std::string::npos) << r.err;
  EXPECT_EQ(bytes("CARDS2.K01"), key_before);

  spill(dir_ + "/more.csv", std::string(kHeader) + "Dean,Dizzy,Topps,4,1934,,,,\r\n");
  const Outcome imported = db({"import", "more.csv"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(records(app::CARDS2), 4);

  ASSERT_EQ(close(app::CARDS2), 0);
  const Outcome rebuilt = db({"rebuild", "CARDS2"});
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
  EXPECT_EQ(db({"check"}).status, 0);
}

// A missing key file is what rebuild repairs.
TEST_F(ValderonDb, RebuildMakesAMissingKeyFileAgain) {
  import_rows(kThreeCards);
  fs::remove(in_set("CARDS2.K02"));
  EXPECT_EQ(db({"check"}).status, 1);
  const Outcome dump = db({"dump"});
  EXPECT_EQ(dump.status, 2);
  EXPECT_NE(dump.err.find("KEY FILE MUST BE REBUILT"), std::string::npos) << dump.err;
  ASSERT_EQ(db({"rebuild"}).status, 0);
  EXPECT_EQ(db({"check"}).status, 0);
}

TEST_F(ValderonDb, StatsTellsCardsDeletedSlotsAndKeyShape) {
  import_rows(kThreeCards);
  const fs::path here = fs::current_path();
  fs::current_path(set_dir());
  ASSERT_EQ(share(app::CARDS2), 0);
  get(app::CARDS2, 2);
  erase(app::CARDS2);
  ASSERT_EQ(error_code(), 0);
  close(app::CARDS2);
  fs::current_path(here);

  const Outcome r = db({"stats", "CARDS2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("2 live, 1 deleted slot (3 slots in the file)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CARDS2.K03"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 entries, depth 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("level 1 (leaves): 1 node, 2 entries, 25% full"), std::string::npos) << r.out;  // K03: 8 a node
}

}  // namespace
}  // namespace vd
