// Many stations at once on one shared card file set: each adds, changes and deletes cards of its
// own at random through the shared protocol and walks everyone's cards in name order. Afterwards
// the file set must check clean and hold exactly the cards every station reported as done.
//
// The size is a setting: VALDERON_STRESS_OPS statements per station (default 150) and
// VALDERON_STRESS_STATIONS stations (default 8); a stress run sets a few thousand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sharing_fixture.h"

namespace vd {
namespace {

using namespace vd::app;
using testing_files::Line;
using testing_files::Station;

int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

using Cards = std::map<std::string, int>;  // last name -> year

class StressTest : public testing_files::SharingTest {
 protected:
  // One station's run: sends "ready", waits for "go", then works; ends with its cards, one
  // "name year" line each, and "END"; a statement that fails sends "FAIL ..." instead.
  static void station(Line& line, int number, int operations) {
    std::mt19937 random(static_cast<unsigned>(1000 + number));
    Cards mine;
    int added = 0;
    auto fail = [&](const std::string& what) {
      line.send("FAIL station " + std::to_string(number) + ": " + what + " " + std::to_string(error_code()));
      _exit(1);
    };
    auto pick = [&]() {
      auto it = mine.begin();
      std::advance(it, static_cast<long>(random() % mine.size()));
      return it;
    };
    if (share(CARDS2) != 0) fail("SHARE");
    line.send("ready");
    if (line.receive() != "go") _exit(1);
    for (int i = 0; i < operations; ++i) {
      const unsigned roll = random() % 100;
      if (roll < 45 || mine.empty()) {
        char name[16];
        std::snprintf(name, sizeof name, "S%02dC%05d", number, added++);
        const int year = 1950 + static_cast<int>(random() % 50);
        if (add_card(name, "", year) != 0) fail("ADD");
        mine[name] = year;
      } else if (roll < 75) {
        auto it = pick();
        if (random() % 2) hold(CARDS2);
        if (get_card(it->first, "", it->second) != 0) fail("GET " + it->first);
        if (card_name() != it->first) fail("GET read " + card_name() + " for " + it->first);
        const bool key_change = random() % 2;
        const int year = key_change ? 1950 + static_cast<int>(random() % 50) : it->second;
        CARDS2.record.set(CAR_YEAR, Value::of_long(year));
        CARDS2.record.set(CAR_VALUE, Value::of_real(static_cast<double>(random() % 1000)));
        put(CARDS2);
        if (error_code() != 0) fail("PUT " + it->first);
        it->second = year;
      } else if (roll < 95) {
        auto it = pick();
        if (get_card(it->first, "", it->second) != 0) fail("GET " + it->first);
        erase(CARDS2);
        if (error_code() != 0) fail("DELETE " + it->first);
        mine.erase(it);
      } else {
        // A short walk in name order over everyone's cards: never backwards.
        set(key_of(CARDS2, CAR_NAME_KEY));
        std::string last;
        for (int step = 0; step < 10; ++step) {
          next(CARDS2);
          if (error_code() == 33) break;
          if (error_code() != 0) fail("NEXT");
          if (card_name() < last) fail("NEXT order " + last + " then " + card_name());
          last = card_name();
        }
      }
    }
    if (close(CARDS2) != 0) fail("CLOSE");
    for (const auto& [name, year] : mine) line.send(name + " " + std::to_string(year));
    line.send("END");
  }
};

TEST_F(StressTest, StationsChangingOneFileSetLoseNothing) {
  const int operations = setting("VALDERON_STRESS_OPS", 150);
  const int count = setting("VALDERON_STRESS_STATIONS", 8);
  close_all();
  std::vector<std::unique_ptr<Station>> stations;
  for (int s = 0; s < count; ++s)
    stations.push_back(std::make_unique<Station>([s, operations](Line& line) { station(line, s, operations); }));
  for (auto& s : stations) ASSERT_EQ(s->receive(), "ready");
  for (auto& s : stations) s->send("go");

  Cards expected;
  for (auto& s : stations) {
    for (std::string line = s->receive(); line != "END"; line = s->receive()) {
      ASSERT_FALSE(line.empty()) << "a station ended early";
      ASSERT_NE(line.rfind("FAIL", 0), 0u) << line;
      std::istringstream in(line);
      std::string name;
      int year = 0;
      in >> name >> year;
      expected[name] = year;
    }
  }
  for (auto& s : stations) EXPECT_EQ(s->finish(), 0);

  for (const std::string& p : check_file_set(path("CARDS2.DAT"), CARDS2_DECLARATION)) ADD_FAILURE() << p;
  ASSERT_EQ(vd::open(CARDS2), 0);
  Cards found;
  set(CARDS2);
  for (next(CARDS2); error_code() == 0; next(CARDS2)) {
    const std::string name = card_name();
    EXPECT_EQ(found.count(name), 0u) << name << " is there twice";
    found[name] = static_cast<int>(to_long(CARDS2.record.value(CAR_YEAR)));
  }
  EXPECT_EQ(records(CARDS2), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(found, expected);
  close(CARDS2);
}

}  // namespace
}  // namespace vd
