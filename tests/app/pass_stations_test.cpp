// The card table's totals pass and a listing on one station while another changes, adds and
// deletes cards: real processes on a card set of a few thousand cards. Every total a pass gives
// is the total of a state the file really had, nothing the writer wrote is lost, the writer never
// waits long for a pass (not even for a listing stuck at a slow printer), and a station that takes
// the header lock exclusively for every statement, as stations did before, works beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "app/card_entry.h"
#include "app/catalogue.h"
#include "app/files.h"
#include "runtime/files/file_control.h"
#include "tests/runtime/files/sharing_fixture.h"

namespace vd {
namespace {

using namespace vd::app;
using testing_files::Line;
using testing_files::seconds_since;
using testing_files::Station;
using Clock = std::chrono::steady_clock;

constexpr int kCards = 3000;
constexpr double kSeconds = 1.5;  // how long the stations work side by side

// A state of the card file as its totals show it: the sum of the values in cents, the cards.
using Totals = std::pair<int64_t, int64_t>;
std::string text_of(const Totals& t) { return std::to_string(t.first) + " " + std::to_string(t.second); }
Totals totals_of(const std::string& line) {
  std::istringstream in(line);
  Totals t{-1, -1};
  in >> t.first >> t.second;
  return t;
}

int64_t value_of(uint64_t i) { return 100 + static_cast<int64_t>(i * 7919 % 90000); }  // cents, never 0

class PassStations : public testing_files::SharingTest {
 protected:
  void SetUp() override {
    SharingTest::SetUp();
    defer_commits(true);
    for (int i = 0; i < kCards; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%05d", i);
      fill_card(name, "F");
      CARDS2.record.set(CAR_VALUE, Value::of_real(static_cast<double>(value_of(static_cast<uint64_t>(i))) / 100.0));
      add(CARDS2);
      ASSERT_EQ(error_code(), 0);
    }
    defer_commits(false);
    close_all();
  }

  // The card table's totals pass, as CARD_TABLE makes it.
  static Totals totals_pass() {
    double total = 0;
    int64_t count = 0;
    set(CARDS2);
    const MemosUnread cards_alone(CARDS2);
    while (!eof(CARDS2)) {
      next(CARDS2);
      if (error_code() != 0) break;
      total += CardEntry::value_of_record();
      ++count;
    }
    return {std::llround(total * 100), count};
  }

  // The listing by name into the file the printer is: the sum of its VALUE column and its cards.
  static Totals listing(const std::string& printer) {
    std::remove(printer.c_str());
    ::setenv("VALDERON_PRINTER", printer.c_str(), 1);
    call("LASTN_RPT");
    std::ifstream in(printer, std::ios::binary);
    Totals t{0, 0};
    std::string line;
    while (std::getline(in, line, '\n')) {
      // A card's line (after the CR that ends the line before it): 12 blanks, then the player's
      // name "F N01234" (the first name F).
      if (!line.empty() && line[0] == '\r') line.erase(0, 1);
      if (line.size() < 121 || line.compare(0, 14, std::string(12, ' ') + "F ") != 0) continue;
      std::string value;
      for (char c : line.substr(111, 10))
        if ((c >= '0' && c <= '9') || c == '.') value += c;
      t.first += std::llround(std::atof(value.c_str()) * 100);
      ++t.second;
    }
    return t;
  }

  // The writer: for kSeconds, PUTs of new values, ADDs and DELETEs of random cards, each state
  // it leaves written down as its totals (it is the only writer, so those are every state the
  // file has). Answers with its longest statement in microseconds, then writes the last state's
  // cards, record by record, to "final.txt".
  static void writer(Line& line) {
    share(CARDS2);
    defer_commits(true);  // no commit to wait for: a statement's time is its wait for the lock
    std::map<uint32_t, int64_t> live;
    for (uint32_t n = 1; n <= static_cast<uint32_t>(kCards); ++n) live[n] = value_of(n - 1);
    int64_t sum = 0;
    for (const auto& [n, v] : live) sum += v;
    std::ofstream states("states.txt");
    states << text_of({sum, static_cast<int64_t>(live.size())}) << "\n";
    if (line.receive() != "go") return;
    uint64_t r = 12345;
    auto random = [&](uint64_t below) {
      r = r * 6364136223846793005ULL + 1442695040888963407ULL;
      return (r >> 33) % below;
    };
    double longest = 0;
    int added = 0;
    const auto start = Clock::now();
    while (seconds_since(start) < kSeconds) {
      const auto began = Clock::now();
      const uint64_t what = random(10);
      auto it = live.begin();
      std::advance(it, static_cast<long>(random(live.size())));
      const uint32_t n = it->first;
      if (what < 6) {
        get(CARDS2, static_cast<int32_t>(n));
        const int64_t v = 100 + static_cast<int64_t>(random(90000));
        CARDS2.record.set(CAR_VALUE, Value::of_real(static_cast<double>(v) / 100.0));
        put(CARDS2);
        if (error_code() == 0) {
          sum += v - it->second;
          it->second = v;
        }
      } else if (what < 8) {
        char name[16];
        std::snprintf(name, sizeof name, "W%05d", added++);
        fill_card(name, "F");
        const int64_t v = 100 + static_cast<int64_t>(random(90000));
        CARDS2.record.set(CAR_VALUE, Value::of_real(static_cast<double>(v) / 100.0));
        add(CARDS2);
        if (error_code() == 0) {
          live[pointer(CARDS2)] = v;
          sum += v;
        }
      } else {
        get(CARDS2, static_cast<int32_t>(n));
        erase(CARDS2);
        if (error_code() == 0) {
          sum -= it->second;
          live.erase(it);
        }
      }
      longest = std::max(longest, seconds_since(began));
      states << text_of({sum, static_cast<int64_t>(live.size())}) << "\n";
    }
    commit_deferred();
    states.close();
    std::ofstream final("final.txt");
    for (const auto& [n, v] : live) final << n << " " << v << "\n";
    final.close();
    line.send(std::to_string(static_cast<int64_t>(longest * 1e6)));
    close(CARDS2);
  }

  // The reader: for kSeconds, totals passes and (every tenth) a listing; answers with one line
  // per pass ("T sum count" or "L sum count"), then "end". With "slow" its first listing goes to
  // a printer that takes nothing for two seconds.
  static void reader(Line& line, bool slow_printer) {
    share(CARDS2);
    if (line.receive() != "go") return;
    std::vector<std::string> results;
    if (slow_printer) {
      ::setenv("VALDERON_PRINTER", "|sleep 2; cat > /dev/null", 1);
      call("LASTN_RPT");
    }
    const auto start = Clock::now();
    for (int pass = 0; seconds_since(start) < kSeconds; ++pass) {
      results.push_back("T " + text_of(totals_pass()));
      if (pass % 10 == 9) results.push_back("L " + text_of(listing("LISTING.PRN")));
    }
    for (const std::string& r : results) line.send(r);
    line.send("end");
    close(CARDS2);
  }

  static std::set<Totals> states_written() {
    std::set<Totals> states;
    std::ifstream in("states.txt");
    for (std::string line; std::getline(in, line);) states.insert(totals_of(line));
    return states;
  }

  // The set as the writer left it, record by record, against the file.
  void expect_every_write_kept() {
    ASSERT_EQ(share(CARDS2), 0);
    std::ifstream in("final.txt");
    int64_t cards = 0;
    for (uint32_t n = 0, v = 0; in >> n >> v; ++cards) {
      get(CARDS2, static_cast<int32_t>(n));
      ASSERT_EQ(error_code(), 0) << "record " << n;
      EXPECT_EQ(std::llround(CardEntry::value_of_record() * 100), v) << "record " << n;
    }
    EXPECT_EQ(records(CARDS2), cards);
    close(CARDS2);
  }
};

TEST_F(PassStations, EveryTotalIsAStateTheFileHadAndNothingWrittenIsLost) {
  Station w([](Line& line) { writer(line); });
  Station r([](Line& line) { reader(line, false); });
  w.send("go");
  r.send("go");
  std::vector<std::string> passes;
  for (std::string got = r.receive(); got != "end" && !got.empty(); got = r.receive()) passes.push_back(got);
  ASSERT_FALSE(w.receive().empty());
  EXPECT_EQ(w.finish(), 0);
  EXPECT_EQ(r.finish(), 0);

  const std::set<Totals> states = states_written();
  ASSERT_GT(states.size(), 100u) << "the writer hardly wrote";
  int listings = 0;
  for (const std::string& p : passes) {
    listings += p[0] == 'L';
    EXPECT_EQ(states.count(totals_of(p.substr(2))), 1u) << p << ": no state of the file has these totals";
  }
  EXPECT_GT(passes.size(), 20u);
  EXPECT_GT(listings, 0);
  expect_every_write_kept();
}

// The writer's longest statement while the other station makes its passes, one listing stuck for
// two seconds at a printer that takes nothing: bounded by a hold (500 ms at the longest; a pass
// that stops reading keeps it 2 ms), nowhere near the two seconds.
TEST_F(PassStations, AWriterNeverWaitsLongForAPass) {
  Station w([](Line& line) { writer(line); });
  Station r([](Line& line) { reader(line, true); });
  w.send("go");
  r.send("go");
  for (std::string got = r.receive(); got != "end" && !got.empty(); got = r.receive()) {
  }
  const std::string longest = w.receive();
  ASSERT_FALSE(longest.empty());
  EXPECT_EQ(w.finish(), 0);
  EXPECT_EQ(r.finish(), 0);
  EXPECT_LT(std::atol(longest.c_str()), kKeepMicroseconds + 100'000) << "microseconds";
  expect_every_write_kept();
}

// A station of the first pattern (every statement takes the header lock exclusively, without the
// gate, keeping nothing) writes beside a station making passes: none of its writes is lost, it
// is not kept waiting, and the passes still see only states the file had.
TEST_F(PassStations, AStationOfTheFirstPatternWorksBeside) {
  Station w([](Line& line) {
    use_first_pattern(true);
    writer(line);
  });
  Station r([](Line& line) { reader(line, false); });
  w.send("go");
  r.send("go");
  std::vector<std::string> passes;
  for (std::string got = r.receive(); got != "end" && !got.empty(); got = r.receive()) passes.push_back(got);
  const std::string longest = w.receive();
  ASSERT_FALSE(longest.empty());
  EXPECT_EQ(w.finish(), 0);
  EXPECT_EQ(r.finish(), 0);
  EXPECT_LT(std::atol(longest.c_str()), 1'000'000) << "microseconds: the old station was kept waiting";
  const std::set<Totals> states = states_written();
  ASSERT_GT(states.size(), 100u);
  for (const std::string& p : passes) EXPECT_EQ(states.count(totals_of(p.substr(2))), 1u) << p;
  expect_every_write_kept();
}

}  // namespace
}  // namespace vd
