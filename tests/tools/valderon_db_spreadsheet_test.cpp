// valderon-db import of the files spreadsheets write: line ends of every age, separators of other
// locales, currency cells, headers as people write them.
#include "tests/tools/valderon_db_fixture.h"

namespace vd {
namespace {

using namespace dbtest;

const char kDumpHeader[] = "record,lastname,firstname,company,number,year,price,value,scanimage,notes\r\n";

// CR LF, a line feed alone and a carriage return alone (old Mac spreadsheets) end a line alike,
// also mixed in one file; a quoted note keeps its line break whichever it is.
TEST_F(ValderonDb, LineEndsOfEveryKindReadAlike) {
  const std::pair<const char*, std::string> ends[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
  for (const auto& [name, eol] : ends) {
    SCOPED_TRACE(name);
    fs::remove_all(set_dir());
    fs::create_directory(set_dir());
    spill(dir_ + "/ends.csv", "lastname,firstname,notes" + eol + "Aaron,Hank,\"one" + eol + "two\"" + eol + eol +
                                  "Banks,Ernie," + eol);
    const Outcome r = db({"import", "ends.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(db({"dump"}).out, std::string(kDumpHeader) + "1,Aaron,Hank,,,0,0.00,0.00,,\"one\ntwo\"\r\n"
                                                           "2,Banks,Ernie,,,0,0.00,0.00,,\r\n");
  }
  // Mixed, and a refusal names the line as an editor counts it.
  spill(dir_ + "/mixed.csv", "lastname,year\rAaron,1954\nBanks,19x3\r\nCobb,1909\r");
  const Outcome r = db({"import", "mixed.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("row 3 (line 3): year is not a number"), std::string::npos) << r.err;
}


// Headers as people write them: case, blanks and underscores do not matter; a name that is no
// column is refused with the names that are.
TEST_F(ValderonDb, HeadersMatchWithoutRegardToCaseBlanksAndUnderscores) {
  spill(dir_ + "/h.csv", "Last Name,FIRST_NAME, company ,Scan Image,Year\r\nAaron,Hank,Topps,HANK.PCX,1954\r\n");
  const Outcome r = db({"import", "h.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(db({"dump"}).out, std::string(kDumpHeader) + "1,Aaron,Hank,Topps,,1954,0.00,0.00,HANK.PCX,\r\n");
  spill(dir_ + "/h.csv", "LASTNAME,last_name\r\nA,B\r\n");
  EXPECT_NE(db({"import", "h.csv"}).err.find("column lastname named twice"), std::string::npos);
  spill(dir_ + "/h.csv", "lastname,Note,Price Paid\r\nA,n,1\r\n");
  const Outcome unknown = db({"import", "h.csv"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("unknown column \"Note\"; the columns are lastname, firstname, company, number, year, "
                             "price, value, scanimage and notes"),
            std::string::npos)
      << unknown.err;
  EXPECT_NE(unknown.err.find("unknown column \"Price Paid\""), std::string::npos) << unknown.err;
}

// A first line with no comma but semicolons or tabs (spreadsheets of locales whose decimal mark is
// a comma) is read with that separator, and the output says so; a comma is then text.
TEST_F(ValderonDb, SemicolonsAndTabsSeparateWhenTheFirstLineHasNoComma) {
  const std::pair<std::string, std::string> files[] = {
      {";", "semicolons"},
      {"\t", "tabs"},
  };
  for (const auto& [sep, name] : files) {
    SCOPED_TRACE(name);
    fs::remove_all(set_dir());
    fs::create_directory(set_dir());
    spill(dir_ + "/s.csv", "lastname" + sep + "company" + sep + "notes" + sep + "price\r\n" + "Ruth" + sep +
                               "Goudey" + sep + "sharp, clean" + sep + "1,800.00\r\n" + "\"O'Doul\"" + sep +
                               "Goudey" + sep + sep + "12\r\n");
    const Outcome r = db({"import", "s.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("its fields are read as separated by " + name), std::string::npos) << r.err;
    EXPECT_EQ(db({"dump"}).out, std::string(kDumpHeader) + "1,Ruth,,Goudey,,0,1800.00,0.00,,\"sharp, clean\"\r\n" +
                                    "2,O'Doul,,Goudey,,0,12.00,0.00,,\r\n");
  }
  spill(dir_ + "/c.csv", "lastname,company\r\nRuth,Goudey\r\n");
  EXPECT_EQ(db({"import", "c.csv"}).err.find("separated by"), std::string::npos);
}

// Number cells as a spreadsheet shows money are read as the number; anything else that is not a
// number is still refused with its row.
TEST_F(ValderonDb, CurrencyCellsAreReadAsNumbers) {
  const std::pair<const char*, const char*> read[] = {
      {"\"$1,800.00\"", "1800.00"}, {"\"1,800.00\"", "1800.00"}, {"\"$12,345,678.9\"", "12345678.90"},
      {"-$5.25", "-5.25"},           {"$-5.25", "-5.25"},           {" $7 ", "7.00"},
      {"$.50", "0.50"},              {"\"1,000\"", "1000.00"},
      {"000000000000000000000000000000012.50", "12.50"},  // as long as a field may be, not cut
  };
  std::string rows;
  for (const auto& [cell, shown] : read) rows += std::string("Card,") + cell + "\r\n";
  spill(dir_ + "/m.csv", "lastname,price\r\n" + rows);
  const Outcome r = db({"import", "m.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Outcome dump = db({"dump"});
  int n = 0;
  for (const auto& [cell, shown] : read)
    EXPECT_NE(dump.out.find(std::to_string(++n) + ",Card,,,,0," + shown + ","), std::string::npos) << cell << dump.out;

  const std::pair<const char*, const char*> refused[] = {
      {"\"12,50\"", "price is not a number (write the decimals after a point: 12.50)"},
      {"\"1,80,0.00\"", "price is not a number"},
      {"\",800\"", "price is not a number"},
      {"\"1,8000\"", "price is not a number"},
      {"$$5", "price is not a number"},
      {"5$", "price is not a number"},
      {"\"$1,234,567,890.00\"", "price has more than 9 digits before the point"},
      {"$1.234", "price has more than 2 decimals"},
      {"US$5", "price is not a number"},
  };
  for (const auto& [cell, reason] : refused) {
    SCOPED_TRACE(cell);
    spill(dir_ + "/bad.csv", std::string("lastname,price\r\nGood,1.00\r\nBad,") + cell + "\r\n");
    const Outcome bad = db({"import", "bad.csv"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(std::string("row 3 (line 3): ") + reason), std::string::npos) << bad.err;
  }
}

// Cards equal in every field to one already in the set are counted at the end and still added
// (a collector may own two of a card); --skip-duplicates leaves them out. Two equal rows of the
// same file are no duplicates of each other: the set did not hold them before.
TEST_F(ValderonDb, CardsAlreadyInTheSetAreCountedOrLeftOut) {
  import_rows(kThreeCards);
  spill(dir_ + "/again.csv", std::string(kHeader) +
                                 "Able,Al,Topps,1,1960,1.00,2.00,,first note\r\n"       // equal to card 1
                                 "Baker,Bo,Fleer,2,1970,3.00,4.00,,second note!\r\n"    // the notes differ
                                 "carter,Cy,Donruss,3,1980,5.00,6.00,,\r\n"            // a letter's case differs
                                 "Carter,Cy,Donruss,3,1980,5.00,6.00,,\r\n"            // equal to card 3
                                 "Dean,Dizzy,Goudey,4,1934,7.00,8.00,,\r\n"
                                 "Dean,Dizzy,Goudey,4,1934,7.00,8.00,,\r\n");
  const Outcome counted = db({"import", "again.csv"});
  ASSERT_EQ(counted.status, 0) << counted.err;
  EXPECT_NE(counted.err.find("imported 6 cards; 2 of them are equal in every field to a card already in the set "
                             "(--skip-duplicates leaves such cards out)"),
            std::string::npos)
      << counted.err;
  const Outcome skipped = db({"import", "again.csv", "--skip-duplicates"});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.err.find("imported 0 cards; 6 cards equal in every field to one already in the set were left out"),
            std::string::npos)
      << skipped.err;
  const Outcome dump = db({"dump"});
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 1 + 3 + 6) << dump.out;
  EXPECT_EQ(db({"check"}).status, 0);
  // Into an empty set nothing is a duplicate.
  fs::remove_all(set_dir());
  fs::create_directory(set_dir());
  const Outcome fresh = db({"import", "again.csv", "--skip-duplicates"});
  EXPECT_NE(fresh.err.find("imported 6 cards\n"), std::string::npos) << fresh.err;
  EXPECT_EQ(db({"import", "again.csv", "--skip-everything"}).status, 2);
}

}  // namespace
}  // namespace vd
