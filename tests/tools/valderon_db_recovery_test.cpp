// valderon-db on what a crash, a full disk or a damaged file leaves: rebuild and repair bring the
// set back without losing a card.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"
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

}  // namespace
}  // namespace vd
