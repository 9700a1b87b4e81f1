// valderon-db find, report and export --sqlite on a small set whose cards are told apart by their
// scan image: names that differ only in case, cards with no company, no name or no year (which
// the keys leave out), a note whose word runs from one row into the next, two pairs of copies.

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>

#include "app/files.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/core/value.h"
#include "runtime/files/data_file.h"
#include "tests/tools/valderon_db_fixture.h"

namespace vd {
namespace {

using namespace dbtest;

// Record numbers 1 to 11, in this order. The note of M5 fills its first row of 30 characters
// with "...xyz min", so its "mint" goes on in the second row.
const char kCards[] =
    "Aaron,Hank,Topps,128,1954,10.00,900.00,A1,\"rookie card, mint\"\r\n"
    "Mays,Willie,Bowman,305,1951,20.00,1500.50,M2,\r\n"
    "mays,WILLIE,BOWMAN,305,1951,25.00,1400.00,M3,second copy\r\n"
    "Mayo,Jack,Topps,7,1952,1.00,2.00,M4,\r\n"
    "Mantle,Mickey,Topps,311,1952,50.00,20000.00,M5,abcdefghijklmnopqrstuvwxyz mint corners\r\n"
    "Koufax,Sandy,,123,1955,5.00,300.00,K6,\r\n"
    ",,,,,1.00,1.00,B7,blank card\r\n"
    ",,Fleer,9,,2.00,3.00,B8,\r\n"
    "Ruth,Babe,Goudey,53,1933,100.00,5000.00,R9,\r\n"
    "Zed,,Topps,1,0,0,0,Z10,\r\n"
    ",,,,,1.00,1.00,B11,\r\n";

class FindAndReport : public ValderonDb {
 public:
  void SetUp() override {
    ValderonDb::SetUp();
    import_rows(kCards);
  }

  // The scan images of the cards find --csv gives, in its order.
  std::string found(std::vector<std::string> filters) {
    filters.insert(filters.begin(), "find");
    filters.push_back("--csv");
    const Outcome r = db(filters);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line, tags;
    std::getline(lines, line);
    EXPECT_EQ(line + "\n", kHeader);
    while (std::getline(lines, line)) {
      // The scan image is the eighth column; no card of the set quotes a field before it.
      size_t at = 0;
      for (int comma = 0; comma < 7; ++comma) at = line.find(',', at) + 1;
      if (at == 0 || line.find(',', at) == std::string::npos) continue;  // a row of the notes
      tags += (tags.empty() ? "" : " ") + line.substr(at, line.find(',', at) - at);
    }
    return tags;
  }
};

TEST_F(FindAndReport, EachFilterFindsItsCardsInTheOrderOfTheKeyItUses) {
  const struct {
    std::vector<std::string> filters;
    const char* cards;
  } cases[] = {
      {{}, "A1 M2 M3 M4 M5 K6 B7 B8 R9 Z10 B11"},
      // Name prefixes in CAR:NAME_KEY: without regard to case, copies by record number.
      {{"--lastname", "ma"}, "M5 M4 M2 M3"},
      {{"--lastname=MAYS", "--firstname", "will"}, "M2 M3"},
      {{"--firstname", "s"}, "K6"},
      // A company in CAR:COMPANY_KEY, whole: "Topps" is not a prefix of another here, "Top" finds none.
      {{"--company", "topps"}, "A1 M5 M4 Z10"},
      {{"--company", "Top"}, ""},
      // No company: read in one pass (the key leaves out B7 and B11).
      {{"--company", ""}, "K6 B7 B11"},
      {{"--number", "305"}, "M2 M3"},
      // Years in CAR:YEAR_KEY; a range that holds 0 is read in one pass.
      {{"--year", "1952"}, "M5 M4"},
      {{"--year", "1950-1954"}, "M2 M3 M5 M4 A1"},
      {{"--year", "0"}, "B7 B8 Z10 B11"},
      {{"--year", "0-1933"}, "B7 B8 R9 Z10 B11"},
      {{"--year", "1990-1999"}, ""},
      {{"--value-min", "1400", "--value-max", "5000"}, "M2 M3 R9"},
      {{"--value-max", "0"}, "Z10"},
      // A word of the notes, also where it runs from one row into the next.
      {{"--notes", "MINT"}, "A1 M5"},
      {{"--notes", "second", "--company", "bowman"}, "M3"},
      {{"--lastname", "nobody"}, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& f : c.filters) shown += f + " ";
    EXPECT_EQ(found(c.filters), c.cards) << shown;
  }
}

TEST_F(FindAndReport, FindShowsATableWithTheCountOrOnlyTheCount) {
  Outcome r = db({"find", "--company", "topps"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Name            Company  Number  Year  Price      Value\n"
            "--------------  -------  ------  ----  -----  ---------\n"
            "Aaron, Hank     Topps    128     1954  10.00     900.00\n"
            "Mantle, Mickey  Topps    311     1952  50.00  20,000.00\n"
            "Mayo, Jack      Topps    7       1952   1.00       2.00\n"
            "Zed             Topps    1              0.00       0.00\n"
            "\n"
            "4 cards, total value 20,902.00\n");
  EXPECT_EQ(db({"find", "--company", "topps", "--count"}).out, "4 cards, total value 20,902.00\n");
  EXPECT_EQ(db({"find", "--count", "--csv", "--number", "305"}).out, "cards,value\r\n2,2900.50\r\n");
  EXPECT_EQ(db({"find", "--lastname", "nobody"}).out, "no card matches\n");
  EXPECT_EQ(db({"find", "--lastname", "nobody", "--count"}).out, "0 cards, total value 0.00\n");
  // The CSV of find is the CSV of export, so a found set imports elsewhere as it was.
  r = db({"find", "--csv", "--notes", "corners"});
  EXPECT_EQ(r.out, std::string(kHeader) +
                       "Mantle,Mickey,Topps,311,1952,50.00,20000.00,M5,\"abcdefghijklmnopqrstuvwxyz min\nt corners\"\r\n");
}

TEST_F(FindAndReport, WrongFiltersAreRefusedWithTheReason) {
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"find", "--year", "1959-1950"}, "--year 1959-1950: the range ends before it begins"},
      {{"find", "--year", "19x2"}, "--year 19x2: the year is not a number"},
      {{"find", "--year", "123456"}, "--year 123456: the year has more than 5 digits before the point"},
      {{"find", "--value-min", "1.234"}, "--value-min 1.234: the amount has more than 2 decimals"},
      {{"find", "--lastname"}, "--lastname wants a value"},
      {{"find", "--notes", "\xE2\x82\xAC"}, "which code page 437 does not have"},
      {{"find", "--colour", "red"}, "unexpected --colour"},
      {{"report"}, "report: what by?"},
      {{"report", "--by", "month"}, "there is no --by month"},
      {{"report", "--by", "year", "--duplicates"}, "--by or --duplicates, not both"},
      {{"export", "--sqlite"}, "export --sqlite wants one file name"},
      {{"export", "--sqlite", "-"}, "wants the name of a file"},
  };
  for (const auto& c : cases) {
    const Outcome r = db(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(FindAndReport, ReportsGiveEachGroupThenTheCardsWithoutOneThenTheWhole) {
  const struct {
    std::vector<std::string> args;
    const char* csv;
  } cases[] = {
      {{"--by", "year"},
       "year,cards,paid,value,gain\r\n"
       "1933,1,100.00,5000.00,4900.00\r\n"
       "1951,2,45.00,2900.50,2855.50\r\n"
       "1952,2,51.00,20002.00,19951.00\r\n"
       "1954,1,10.00,900.00,890.00\r\n"
       "1955,1,5.00,300.00,295.00\r\n"
       ",4,4.00,5.00,1.00\r\n"
       "All cards,11,215.00,29107.50,28892.50\r\n"},
      {{"--by=decade"},
       "decade,cards,paid,value,gain\r\n"
       "1930s,1,100.00,5000.00,4900.00\r\n"
       "1950s,6,111.00,24102.50,23991.50\r\n"
       ",4,4.00,5.00,1.00\r\n"
       "All cards,11,215.00,29107.50,28892.50\r\n"},
      // Companies and players in their keys' order, spelled as the first card of each has it.
      {{"--by", "company"},
       "company,cards,paid,value,gain\r\n"
       "Bowman,2,45.00,2900.50,2855.50\r\n"
       "Fleer,1,2.00,3.00,1.00\r\n"
       "Goudey,1,100.00,5000.00,4900.00\r\n"
       "Topps,4,61.00,20902.00,20841.00\r\n"
       ",3,7.00,302.00,295.00\r\n"
       "All cards,11,215.00,29107.50,28892.50\r\n"},
      {{"--by", "player"},
       "lastname,firstname,cards,paid,value,gain\r\n"
       "Aaron,Hank,1,10.00,900.00,890.00\r\n"
       "Koufax,Sandy,1,5.00,300.00,295.00\r\n"
       "Mantle,Mickey,1,50.00,20000.00,19950.00\r\n"
       "Mayo,Jack,1,1.00,2.00,1.00\r\n"
       "Mays,Willie,2,45.00,2900.50,2855.50\r\n"
       "Ruth,Babe,1,100.00,5000.00,4900.00\r\n"
       "Zed,,1,0.00,0.00,0.00\r\n"
       ",,3,4.00,5.00,1.00\r\n"
       "All cards,,11,215.00,29107.50,28892.50\r\n"},
      // The same name, company, number and year without regard to case; the blank cards B7 and
      // B11 are copies of each other too.
      {{"--duplicates"},
       "lastname,firstname,company,number,year,copies,records\r\n"
       "Mays,Willie,Bowman,305,1951,2,2 3\r\n"
       ",,,,,2,7 11\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"report"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--csv");
    const Outcome r = db(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.csv) << c.args[0];
  }
}

TEST_F(FindAndReport, ReportTablesAreAligned) {
  EXPECT_EQ(db({"report", "--by", "company"}).out,
            "Company    Cards    Paid      Value       Gain\n"
            "---------  -----  ------  ---------  ---------\n"
            "Bowman         2   45.00   2,900.50   2,855.50\n"
            "Fleer          1    2.00       3.00       1.00\n"
            "Goudey         1  100.00   5,000.00   4,900.00\n"
            "Topps          4   61.00  20,902.00  20,841.00\n"
            "(none)         3    7.00     302.00     295.00\n"
            "---------  -----  ------  ---------  ---------\n"
            "All cards     11  215.00  29,107.50  28,892.50\n");
  EXPECT_EQ(db({"report", "--duplicates"}).out,
            "Name          Company  Number  Year  Copies  Records\n"
            "------------  -------  ------  ----  ------  -------\n"
            "Mays, Willie  Bowman   305     1951       2  2, 3\n"
            "                                          2  7, 11\n"
            "\n"
            "2 cards are in the set more than once, 4 copies in all\n");
}

// Another station (this test process) has the set open shared and adds a card: find, report and
// export --sqlite read the set beside it and see the card.
TEST_F(FindAndReport, CommandsReadBesideAnotherStation) {
  const fs::path here = fs::current_path();
  fs::current_path(set_dir());
  ASSERT_EQ(share(app::CARDS2), 0);
  app::CARDS2.clear();
  app::CARDS2.record.set(app::CAR_LASTNAME, Value::of_text("Dean"));
  app::CARDS2.record.set(app::CAR_COMPANY, Value::of_text("Topps"));
  app::CARDS2.record.set(app::CAR_YEAR, Value::of_long(1934));
  app::CARDS2.record.set(app::CAR_SCANIMAGE, Value::of_text("D12"));
  add(app::CARDS2);
  ASSERT_EQ(error_code(), 0);
  fs::current_path(here);

  EXPECT_EQ(found({"--company", "topps"}), "A1 D12 M5 M4 Z10");
  EXPECT_NE(db({"report", "--by", "year", "--csv"}).out.find("1934,1,0.00,0.00,0.00\r\n"), std::string::npos);
  EXPECT_EQ(db({"export", "--sqlite", "cards.db"}).status, 0);
  EXPECT_EQ(db({"report", "--duplicates", "--csv"}).status, 0);
  ASSERT_EQ(close(app::CARDS2), 0);

}

// An import (another process) adds cards while reports and finds run again and again: each reads
// the set whole as it stood, between the cards before and after the import.
TEST_F(FindAndReport, ReportsWhileAnImportAddsCards) {
  std::string rows;
  for (int i = 0; i < 20000; ++i) rows += "Late" + std::to_string(i) + ",F,Topps,1,1990,1.00,1.00,,\r\n";
  spill(dir_ + "/late.csv", std::string(kHeader) + rows);
  const Child import = start({"import", "late.csv"}, "i");
  int runs = 0, imported = -1;
  bool importing = true;
  while (importing || runs < 3) {
    importing = importing && waitpid(import.pid, &imported, WNOHANG) == 0;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"report", "--by", "player", "--csv"}, {"report", "--by", "year", "--csv"}, {"find", "--count", "--csv"}}) {
      const Outcome r = db(args);
      ASSERT_EQ(r.status, 0) << args[1] << ": " << r.err;
      // The whole: "All cards,N," or "cards,value\r\nN,".
      const size_t at = args[0] == "find" ? r.out.find("\r\n") + 2 : r.out.rfind("All cards,") + 10 + (args[2] == "player");
      const long cards = std::strtol(r.out.c_str() + at, nullptr, 10);
      EXPECT_GE(cards, 11) << r.out;
      EXPECT_LE(cards, 20011) << r.out;
    }
    ++runs;
  }
  EXPECT_TRUE(WIFEXITED(imported) && WEXITSTATUS(imported) == 0) << slurp(import.err);
  EXPECT_EQ(db({"find", "--year", "1990", "--count", "--csv"}).out, "cards,value\r\n20000,20000.00\r\n");
  EXPECT_NE(db({"report", "--by", "year", "--csv"}).out.find("1990,20000,20000.00,20000.00,0.00\r\n"), std::string::npos);
}

// An empty set: no groups, a whole of nothing, no copies.
TEST_F(ValderonDb, ReportsOfAnEmptySetSayItHasNothing) {
  import_rows("");
  EXPECT_EQ(db({"report", "--by", "year", "--csv"}).out, "year,cards,paid,value,gain\r\nAll cards,0,0.00,0.00,0.00\r\n");
  EXPECT_EQ(db({"report", "--duplicates"}).out, "no card is in the set more than once\n");
  EXPECT_EQ(db({"find"}).out, "no card matches\n");
  EXPECT_EQ(db({"report", "--by", "player"}).status, 0);
}

// A long table is written as it comes, every column at its full width, instead of being held.
TEST_F(ValderonDb, AFindOfMoreThanTenThousandCardsIsWrittenAtFullWidth) {
  std::string rows;
  for (int i = 0; i < 10'001; ++i) rows += "Ng" + std::to_string(i) + ",,Topps,1,1990,,,,\r\n";
  import_rows(rows);
  const Outcome r = db({"find", "--company", "topps"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string heading, rule, first;
  std::getline(lines, heading);
  std::getline(lines, rule);
  std::getline(lines, first);
  EXPECT_EQ(heading, std::string("Name") + std::string(35, ' ') + "Company" + std::string(15, ' ') +
                         "Number      Year            Price            Value");
  EXPECT_EQ(first.substr(0, 39), "Ng0" + std::string(36, ' '));
  EXPECT_NE(r.out.find("\n10,001 cards, total value 0.00\n"), std::string::npos);
}

const char kSameAsExport[] = R"py(
import csv, decimal, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
columns = [c[1] for c in db.execute("PRAGMA table_info(cards)")]
with open(sys.argv[2], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
problems = []
if columns != rows[0]:
    problems.append("columns %s, export has %s" % (columns, rows[0]))
def text(v, column):
    if column in ("price", "value"):
        return "%.2f" % v
    return str(v)
cards = db.execute("SELECT rowid, * FROM cards ORDER BY rowid").fetchall()
if [[text(v, c) for v, c in zip(card[1:], columns)] for card in cards] != rows[1:]:
    problems.append("the cards differ")
if [card[0] for card in cards] != list(range(1, len(rows))):
    problems.append("the rowids are not the record numbers")
for column in ("price", "value"):
    at = rows[0].index(column)
    exported = sum(decimal.Decimal(r[at]) for r in rows[1:])
    summed = db.execute("SELECT sum(%s) FROM cards" % column).fetchone()[0]
    if "%.2f" % summed != str(exported):
        problems.append("sum(%s) %s, export %s" % (column, summed, exported))
indexes = sorted(r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'index'"))
if indexes != ["company_key", "name_key", "year_key"]:
    problems.append("indexes %s" % indexes)
if db.execute("SELECT count(*) FROM cards INDEXED BY name_key WHERE lastname = 'MAYS' COLLATE NOCASE").fetchone()[0] != 2:
    problems.append("name_key does not find MAYS without regard to case")
if db.execute("SELECT typeof(year), typeof(price), typeof(notes) FROM cards WHERE rowid = 5").fetchone() != ("integer", "real", "text"):
    problems.append("the column types")
print("; ".join(problems) if problems else "the same")
)py";

TEST_F(FindAndReport, TheSqliteDatabaseHoldsTheCardsAndSumsOfTheExport) {
  // Notes with a blank row between two that are not, and text beyond ASCII.
  import_rows("Dean,Dizzy,Topps,4,1934,,,,\"one\n\nthree \u00e9t\u00e9\"\r\n");
  const Outcome csv = db({"export", "cards-out.csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const Outcome r = db({"export", "--sqlite", "cards.db"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("exported 12 cards to the SQLite database"), std::string::npos) << r.err;
  spill(dir_ + "/same.py", kSameAsExport);
  const std::string command = "python3 " + dir_ + "/same.py " + dir_ + "/cards.db " + dir_ + "/cards-out.csv 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  std::string said;
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) said.append(buf, n);
  const int status = ::pclose(p);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(said, "the same\n");
  // Exported again over the database: it is replaced whole, and no temporary file is left.
  import_rows("Dean,Paul,Topps,5,1934,,,,\r\n");
  ASSERT_EQ(db({"export", "--sqlite", "cards.db"}).status, 0);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

// An export that cannot be written leaves the database that was there as it was.
TEST_F(FindAndReport, ASqliteExportThatFailsLeavesTheOldDatabase) {
  ASSERT_EQ(db({"export", "--sqlite", "cards.db"}).status, 0);
  const std::string before = slurp(dir_ + "/cards.db");
  // A tiny file system that the database does not fit in, holding an earlier one.
  const std::string mount = dir_ + "/tiny";
  fs::create_directory(mount);
  if (::system(("mount -t tmpfs -o size=64k tmpfs " + mount + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  spill(mount + "/cards.db", "an earlier database");
  std::string rows;
  for (int i = 0; i < 2000; ++i) rows += "Name" + std::to_string(i) + ",First,Topps,1,1990,1.00,2.00,,a note of some length\r\n";
  import_rows(rows);
  const Outcome r = db({"export", "--sqlite", "tiny/cards.db"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the disk is full: " + mount + "/cards.db was not written"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(mount + "/cards.db"), "an earlier database");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(mount)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "the temporary file is removed";
  ::system(("umount " + mount).c_str());
  EXPECT_EQ(slurp(dir_ + "/cards.db"), before);
}

// While standard error is a terminal, a pass that lasts shows how far it has come; here it lasts
// because its output is not read for a while. Not on a terminal, nothing is shown.
TEST_F(ValderonDb, ALongPassShowsProgressOnATerminal) {
  std::string rows;
  for (int i = 0; i < 3000; ++i) rows += "Name" + std::to_string(i) + ",F,Topps,1,1990,1.00,2.00,,a note of some length\r\n";
  import_rows(rows);
  const Outcome r = on_terminal({"find", "--csv"}, 300);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(" of 3,000 cards, "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cards a second"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3001);
  // A walk of a key in part: the cards read, without a whole to read them of.
  const Outcome part = on_terminal({"find", "--company", "topps", "--csv"}, 300);
  EXPECT_TRUE(std::regex_search(part.err, std::regex("valderon-db: [0-9,]+ cards, [0-9,]+ cards a second"))) << part.err;
  EXPECT_EQ(part.err.find(" of "), std::string::npos) << part.err;

  EXPECT_EQ(db({"find", "--csv"}).err, "");

  // The SQLite export says, on the terminal, when it is making the indexes after the cards.
  const Outcome exported = on_terminal({"export", "--sqlite", "cards.db"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.err.find("valderon-db: making the indexes ...\r\x1b[K"), std::string::npos) << exported.err;
  EXPECT_NE(exported.err.find("exported 3,000 cards"), std::string::npos) << exported.err;
  EXPECT_EQ(db({"export", "--sqlite", "cards.db"}).err.find("indexes"), std::string::npos);
}

// An export waits, saying so, while another station has the whole file; Ctrl-C (SIGINT) or a kill
// then ends it without leaving its temporary file beside the file it was to write.
TEST_F(ValderonDb, AnExportEndedWhileItWaitsLeavesNoTemporaryFile) {
  import_rows(kCards);
  struct Case {
    std::vector<std::string> command;
    const char* target;
  };
  for (const Case& c : {Case{{"export", "--sqlite", "cards.db", "--wait", "100"}, "cards.db"},
                        Case{{"export", "cards-out.csv", "--wait", "100"}, "cards-out.csv"}}) {
    for (const int signo : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.target) + " " + std::to_string(signo));
      std::vector<uint8_t> d = bytes("CARDS2.DAT");
      put_u16(&d[header_at::attributes], static_cast<uint16_t>(get_u16(&d[header_at::attributes]) | file_attr::kLocked));
      put_bytes("CARDS2.DAT", d);
      // Each run its own standard error, so that the wait below sees this run's line, not the last.
      const Child child = start(c.command, std::string(c.target) + std::to_string(signo));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (slurp(child.err).find("waiting for another station") == std::string::npos &&
             std::chrono::steady_clock::now() < deadline)
        poll(nullptr, 0, 20);
      ::kill(child.pid, signo);
      int status = 0;
      waitpid(child.pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << slurp(child.err);
      for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(std::string(c.target) + ".part"), std::string::npos)
            << entry.path();
    }
  }
}

}  // namespace
}  // namespace vd
