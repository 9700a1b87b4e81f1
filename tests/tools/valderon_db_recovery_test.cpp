// valderon-db on what a crash, a full disk or a damaged file leaves: rebuild and repair bring the
// set back without losing a card.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"
#include "runtime/files/key_node.h"
#include "tests/tools/valderon_db_fixture.h"

namespace vd {
namespace {

using namespace dbtest;

// Key files in every state a killed writer or a damaged disk can leave: rebuild makes them
// again from the records, and the set checks clean with every card in it.
TEST_F(ValderonDb, RebuildRepairsKeyFilesMissingEmptyTruncatedOrGarbage) {
  struct Damage {
    const char* what;
    void (*make)(ValderonDb&);
  };
  const Damage damages[] = {
      {"missing", [](ValderonDb& t) { fs::remove(t.in_set("CARDS2.K02")); }},
      {"empty", [](ValderonDb& t) { t.put_bytes("CARDS2.K02", {}); }},
      {"truncated",
       [](ValderonDb& t) {
         std::vector<uint8_t> k = t.bytes("CARDS2.K02");
         k.resize(700);
         t.put_bytes("CARDS2.K02", k);
       }},
      {"garbage", [](ValderonDb& t) { t.put_bytes("CARDS2.K02", std::vector<uint8_t>(1024, 0xA5)); }},
      {"zeroed header",
       [](ValderonDb& t) {
         std::vector<uint8_t> k = t.bytes("CARDS2.K01");
         std::fill_n(k.begin(), 512, 0);
         t.put_bytes("CARDS2.K01", k);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    fs::remove_all(set_dir());
    fs::create_directory(set_dir());
    import_rows(kThreeCards);
    const std::string before = db({"dump"}).out;
    damage.make(*this);
    const Outcome rebuilt = db({"rebuild"});
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
    const Outcome checked = db({"check"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_EQ(db({"dump"}).out, before);
    EXPECT_FALSE(fs::exists(in_set("CARDS2.N01")));
    EXPECT_FALSE(fs::exists(in_set("CARDS2.KTP")));
  }
}

using Bytes = std::vector<uint8_t>;

// The data file's header counts a fourth record, of which the file holds what `fourth` makes of
// the last record's slot.
void count_a_fourth(ValderonDb& t, Bytes (*fourth)(const Bytes& last, uint16_t length)) {
  Bytes d = t.bytes("CARDS2.DAT");
  const uint16_t length = get_u16(&d[header_at::record_length]);
  const Bytes added = fourth(Bytes(d.end() - length, d.end()), length);
  put_u32(&d[header_at::record_count], 4);
  put_u32(&d[header_at::last_live], 4);
  d.insert(d.end(), added.begin(), added.end());
  t.put_bytes("CARDS2.DAT", d);
}

// What a killed ADD, DELETE or a full disk leaves, one kind at a time: repair makes the set pass
// check and keeps every card the header counts; it says what it changed.
TEST_F(ValderonDb, RepairMendsWhatAStoppedWriterLeaves) {
  struct Damage {
    const char* what;
    void (*make)(ValderonDb&);
    const char* said;
    int cards_after;
  };
  const Damage damages[] = {
      {"a memo block written by an ADD that never wrote its record",
       [](ValderonDb& t) {
         std::vector<uint8_t> m = t.bytes("CARDS2.MEM");
         std::vector<uint8_t> block(256, 'x');
         put_u32(block.data(), 0);
         m.insert(m.end(), block.begin(), block.end());
         t.put_bytes("CARDS2.MEM", m);
       },
       "1 block that belonged to no card given to the free chain", 3},
      {"part of a memo block (a full disk)",
       [](ValderonDb& t) {
         std::vector<uint8_t> m = t.bytes("CARDS2.MEM");
         m.resize(m.size() + 100, 'y');
         t.put_bytes("CARDS2.MEM", m);
       },
       "cut the 100 bytes of a block that was never finished", 3},
      {"a record past the header's count, with its memo and key entries",
       [](ValderonDb& t) {
         // The set as it was before the third card, with the third card's bytes left behind.
         std::vector<uint8_t> d = t.bytes("CARDS2.DAT");
         put_u32(&d[header_at::record_count], 2);
         put_u32(&d[header_at::last_live], 2);
         t.put_bytes("CARDS2.DAT", d);
       },
       "bytes after the last record the header counts", 2},
      {"half a record past the header's count",
       [](ValderonDb& t) {
         std::vector<uint8_t> d = t.bytes("CARDS2.DAT");
         d.resize(d.size() + 40, 'z');
         t.put_bytes("CARDS2.DAT", d);
       },
       "cut the 40 bytes after the last record", 3},
      {"the lock bit and pending marker of a station that stopped",
       [](ValderonDb& t) {
         std::vector<uint8_t> d = t.bytes("CARDS2.DAT");
         put_u16(&d[header_at::attributes], static_cast<uint16_t>(get_u16(&d[header_at::attributes]) | 1));
         put_u32(&d[header_at::pending_marker], 77);
         t.put_bytes("CARDS2.DAT", d);
       },
       "cleared the lock a stopped station left", 3},
      {"a DELETE stopped after marking the record",
       [](ValderonDb& t) {
         std::vector<uint8_t> d = t.bytes("CARDS2.DAT");
         const uint32_t offset = get_u32(&d[header_at::data_offset]);
         const uint16_t length = get_u16(&d[header_at::record_length]);
         d[offset + length] = 0x10;
         t.put_bytes("CARDS2.DAT", d);
       },
       "deleted chain: linked again", 2},
      {"a key entry missing",
       [](ValderonDb& t) {
         std::vector<uint8_t> k = t.bytes("CARDS2.K02");
         k.resize(512);
         t.put_bytes("CARDS2.K02", k);
       },
       "every key rebuilt over 3 records", 3},
      // What a power cut leaves of an ADD that was never committed: the header counts a fourth
      // record, and the file holds of it what the lambda gives from the third card's slot.
      {"a header that reached the disk before the record it counts",
       [](ValderonDb& t) { count_a_fourth(t, [](const Bytes&, uint16_t) { return Bytes(30, 'q'); }); },
       "counts 4 records, the file holds 3 whole: counted 3", 3},
      {"a record the file's size reached but no write did",
       [](ValderonDb& t) { count_a_fourth(t, [](const Bytes&, uint16_t length) { return Bytes(length, 0); }); },
       "cut the last 1 record, zero bytes that no write reached", 3},
      {"a record torn between two sectors",
       [](ValderonDb& t) {
         count_a_fourth(t, [](const Bytes& third, uint16_t length) {
           Bytes torn(third.begin(), third.begin() + 30);
           torn.resize(length, 0);
           return torn;
         });
       },
       "record 4: set aside in CARDS2.BAD (CAR:FIRSTNAME holds a NUL byte", 3},
      {"a record whose notes never reached the memo file",
       [](ValderonDb& t) {
         count_a_fourth(t, [](const Bytes& third, uint16_t) {
           Bytes card = third;
           put_u32(&card[1], 9);
           return card;
         });
       },
       "record 4: set aside in CARDS2.BAD (its memo chain runs to block 9, outside blocks 1..2)", 3},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    fs::remove_all(set_dir());
    fs::create_directory(set_dir());
    import_rows(kThreeCards);
    const std::string before = db({"dump"}).out;
    damage.make(*this);
    const Outcome checked = db({"check"});
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_NE(checked.out.find("valderon-db re"), std::string::npos) << checked.out;
    const Outcome repaired = db({"repair"});
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    EXPECT_NE(repaired.out.find(damage.said), std::string::npos) << repaired.out;
    const Outcome after = db({"check"});
    EXPECT_EQ(after.status, 0) << after.out;
    const Outcome dump = db({"dump"});
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), damage.cards_after + 1) << dump.out;
    if (damage.cards_after == 3) {
      EXPECT_EQ(dump.out, before);
    }
    // The mended set takes a new card.
    import_rows("Dean,Dizzy,Topps,4,1934,,,,a note\r\n");
    EXPECT_EQ(db({"check"}).status, 0);
  }
}

// Records whose bytes no statement writes are set aside whole, status byte, link and data as the
// file held them, one after the other in CARDS2.BAD; a later repair adds to what is there.
TEST_F(ValderonDb, RepairKeepsTheBytesOfEveryRecordItSetsAside) {
  import_rows(kThreeCards);
  std::vector<uint8_t> d = bytes("CARDS2.DAT");
  const uint32_t offset = get_u32(&d[header_at::data_offset]);
  const uint16_t length = get_u16(&d[header_at::record_length]);
  auto slot = [&](const std::vector<uint8_t>& from, uint32_t n) {
    return std::vector<uint8_t>(from.begin() + offset + (n - 1) * length, from.begin() + offset + n * length);
  };
  d[offset + length] = 0x00;                   // record 2: a status byte ADD never writes
  d[offset + 2 * length + 5 + 64] = 0xAB;      // record 3: a year that is no packed decimal
  put_bytes("CARDS2.DAT", d);
  const Outcome r = db({"repair"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("record 2: set aside in CARDS2.BAD (status byte 0x00"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("record 3: set aside in CARDS2.BAD (CAR:YEAR is not a packed decimal"), std::string::npos) << r.out;
  std::vector<uint8_t> kept = slot(d, 2);
  const std::vector<uint8_t> third = slot(d, 3);
  kept.insert(kept.end(), third.begin(), third.end());
  EXPECT_EQ(bytes("CARDS2.BAD"), kept);
  EXPECT_EQ(db({"check"}).status, 0);
  const Outcome dump = db({"dump"});
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 2) << dump.out;  // the header and card 1

  d = bytes("CARDS2.DAT");
  d[offset] = 0x21;  // record 1: a bit no statement sets
  put_bytes("CARDS2.DAT", d);
  EXPECT_EQ(db({"repair"}).status, 0);
  const std::vector<uint8_t> first = slot(d, 1);
  kept.insert(kept.end(), first.begin(), first.end());
  EXPECT_EQ(bytes("CARDS2.BAD"), kept);
  EXPECT_EQ(db({"check"}).status, 0);
}

TEST_F(ValderonDb, RepairOfACleanSetChangesNothing) {
  import_rows(kThreeCards);
  std::vector<std::vector<uint8_t>> before;
  for (const char* f : {"CARDS2.DAT", "CARDS2.MEM", "CARDS2.K01", "CARDS2.K02", "CARDS2.K03"}) before.push_back(bytes(f));
  const Outcome r = db({"repair", "CARDS2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "CARDS2: nothing to repair\n");
  size_t i = 0;
  for (const char* f : {"CARDS2.DAT", "CARDS2.MEM", "CARDS2.K01", "CARDS2.K02", "CARDS2.K03"}) EXPECT_EQ(bytes(f), before[i++]) << f;
}

// A lock bit or pending marker left in the header by a station that stopped: every command that
// opens the set says on one line that it waits, and after the stale time-out clears the lock.
TEST_F(ValderonDb, CommandsWaitVisiblyForALeftoverLockAndClearIt) {
  import_rows(kThreeCards);
  spill(dir_ + "/more.csv", std::string(kHeader) + "Dean,Dizzy,Topps,4,1934,,,,\r\n");
  const std::vector<std::vector<std::string>> commands = {
      {"stats"}, {"dump"}, {"export", "out.csv"}, {"import", "more.csv"}, {"find", "--company", "topps"},
      {"report", "--by", "year"}, {"export", "--sqlite", "out.db"}};
  bool pending = false;
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<uint8_t> d = bytes("CARDS2.DAT");
    if (pending) put_u32(&d[header_at::pending_marker], 1234);
    else put_u16(&d[header_at::attributes], static_cast<uint16_t>(get_u16(&d[header_at::attributes]) | 1));
    pending = !pending;
    put_bytes("CARDS2.DAT", d);
    std::vector<std::string> args = command;
    args.insert(args.end(), {"--wait", "0"});
    const Outcome r = db(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("waiting for another station to finish with CARDS2 ..."), std::string::npos) << r.err;
    EXPECT_EQ(db({"check"}).status, 0) << "the lock is cleared";
  }
  EXPECT_NE(db({"dump"}).out.find("\n4,Dean"), std::string::npos);
  EXPECT_EQ(db({"dump", "--wait", "x"}).status, 2);
}

// One key file that can only be read (here for a user other than its owner): the set is opened
// read-only as a whole, so an import adds nothing instead of writing the data file and the first
// key before it stops on the second.
TEST_F(ValderonDb, ASetWithOneReadOnlyKeyFileIsNotWrittenHalfWay) {
  import_rows(kThreeCards);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(set_dir(), fs::perms::all);
  for (const auto& entry : fs::directory_iterator(set_dir()))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  fs::permissions(in_set("CARDS2.K02"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_ + "/cards.csv", fs::perms::all);
  const std::vector<uint8_t> dat = bytes("CARDS2.DAT"), k01 = bytes("CARDS2.K01");
  auto nobody = [] {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
  };
  const Outcome r = wait_for(start({"import", "cards.csv"}, "n", nobody));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("can only be read"), std::string::npos) << r.err;
  EXPECT_EQ(bytes("CARDS2.DAT"), dat);
  EXPECT_EQ(bytes("CARDS2.K01"), k01);
  EXPECT_EQ(wait_for(start({"dump"}, "n", nobody)).status, 0) << "reading still works";
  EXPECT_EQ(db({"check"}).status, 0);
}

// Results that cannot be written are a failure (exit 2), never a success.
TEST_F(ValderonDb, OutputThatCannotBeWrittenEndsWithExit2) {
  import_rows(kThreeCards);
  const std::vector<std::vector<std::string>> commands = {
      {"check"}, {"stats"}, {"dump"}, {"find"}, {"find", "--csv"}, {"report", "--by", "player"}, {"report", "--duplicates"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    const Outcome r = wait_for(start(command, "o", {}, "/dev/full"));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write the output"), std::string::npos) << r.err;
  }
}

// Only damage in the key files: check points to rebuild.
TEST_F(ValderonDb, CheckNamesTheCommandThatMendsWhatItFound) {
  import_rows(kThreeCards);
  fs::remove(in_set("CARDS2.K03"));
  EXPECT_NE(db({"check"}).out.find("only the key files disagree: `valderon-db rebuild CARDS2`"), std::string::npos);
  ASSERT_EQ(db({"rebuild"}).status, 0);
  std::vector<uint8_t> m = bytes("CARDS2.MEM");
  m.resize(m.size() + 256, 0);
  put_bytes("CARDS2.MEM", m);
  EXPECT_NE(db({"check"}).out.find("`valderon-db repair CARDS2` mends"), std::string::npos);
}

}  // namespace
}  // namespace vd
