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

}  // namespace
}  // namespace vd
