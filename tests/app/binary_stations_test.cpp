// The program on a pseudo-terminal as one station, entering the card table again and again over
// a few thousand cards while another station (a process of this test) changes values, adds and
// deletes cards: every total the table shows at its bottom is the total of a state the file
// really had, and the files check clean afterwards.
// The harness first: its calls of the system's read and close come before the engine's names.
#include "tests/support/pty_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "app/files.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_statements.h"
#include "tests/runtime/files/sharing_fixture.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace vd::app;
using testing_files::Line;
using testing_files::seconds_since;
using testing_files::Station;

constexpr int kCards = 3000;
using Totals = std::pair<int64_t, int64_t>;  // the value's sum in cents, the cards

int64_t value_of(int i) { return 100 + i * 7919 % 90000; }

void fill(const std::string& name, int64_t cents) {
  CARDS2.clear();
  CARDS2.record.set(CAR_LASTNAME, Value::of_text(name));
  CARDS2.record.set(CAR_FIRSTNAME, Value::of_text("F"));
  CARDS2.record.set(CAR_YEAR, Value::of_long(1990));
  CARDS2.record.set(CAR_VALUE, Value::of_real(static_cast<double>(cents) / 100.0));
}

// The digits of the figure that follows `label` on a row of the screen (cents of an amount).
int64_t figure_after(const std::string& row, const std::string& label) {
  const size_t at = row.find(label);
  if (at == std::string::npos) return -1;
  std::string digits;
  bool begun = false;
  for (size_t i = at + label.size(); i < row.size(); ++i) {
    const char c = row[i];
    if (c >= '0' && c <= '9') digits += c, begun = true;
    else if (c == '.' || c == ',' || c == '$' || (c == ' ' && !begun)) continue;
    else break;
  }
  if (digits.empty()) return -1;
  return std::stoll(digits);
}

TEST(BinaryStations, TheCardTablesTotalsAreOfAStateTheFileHadWhileAnotherStationWrites) {
  char templ[] = "/tmp/vd_stations_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const fs::path dir = templ;
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  ASSERT_EQ(create(CARDS2), 0);
  defer_commits(true);
  for (int i = 0; i < kCards; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%05d", i);
    fill(name, value_of(i));
    add(CARDS2);
    ASSERT_EQ(error_code(), 0);
  }
  defer_commits(false);
  reset_file_engine();

  // The other station: writes until told to stop, each state it leaves written down.
  Station writer([](Line& line) {
    share(CARDS2);
    defer_commits(true);
    std::map<uint32_t, int64_t> live;
    int64_t sum = 0;
    for (int i = 0; i < kCards; ++i) sum += live[static_cast<uint32_t>(i + 1)] = value_of(i);
    std::ofstream states("states.txt");
    states << sum << " " << live.size() << "\n";
    line.send("ready");
    const auto begun = std::chrono::steady_clock::now();
    uint64_t r = 99;
    auto random = [&](uint64_t below) {
      r = r * 6364136223846793005ULL + 1442695040888963407ULL;
      return (r >> 33) % below;
    };
    for (int added = 0; ; ++added) {
      auto it = live.begin();
      std::advance(it, static_cast<long>(random(live.size())));
      const int64_t v = 100 + static_cast<int64_t>(random(90000));
      const uint64_t what = random(10);
      if (what < 6) {
        get(CARDS2, static_cast<int32_t>(it->first));
        CARDS2.record.set(CAR_VALUE, Value::of_real(static_cast<double>(v) / 100.0));
        put(CARDS2);
        if (error_code() == 0) sum += v - std::exchange(it->second, v);
      } else if (what < 8) {
        fill("W" + std::to_string(added), v);
        add(CARDS2);
        if (error_code() == 0) sum += live[pointer(CARDS2)] = v;
      } else {
        get(CARDS2, static_cast<int32_t>(it->first));
        erase(CARDS2);
        if (error_code() == 0) {
          sum -= it->second;
          live.erase(it);
        }
      }
      states << sum << " " << live.size() << "\n";
      if (fs::exists("stop") || seconds_since(begun) > 60) break;
    }
    commit_deferred();
    close(CARDS2);
    states.close();
    line.send("stopped");
  });
  ASSERT_EQ(writer.receive(), "ready");
  // However the case ends, the other station stops before it is waited for.
  struct StopWriter {
    ~StopWriter() { std::ofstream("stop").put('x'); }
  } stop_writer;

  std::vector<Totals> shown;
  {
    vd::testing::PtyProgram pty(dir, VALDERON_BINARY);
    ASSERT_TRUE(pty.pass_logo());
    ASSERT_TRUE(pty.read_until_shown("Default Program Configuration"));
    for (int entry = 0; entry < 12; ++entry) {
      pty.send("b");  // " Baseball  Cards "
      ASSERT_TRUE(pty.read_until_shown("BASEBALL CARD DISPLAY TABLE"));
      ASSERT_TRUE(pty.read_until_shown("Total Number of Cards:"));
      pty.read_for(std::chrono::milliseconds(30));
      const std::string row = pty.screen().row(24);
      shown.push_back({figure_after(row, "Total Collection Value:"), figure_after(row, "Total Number of Cards:")});
      pty.send("\x1b");
      ASSERT_TRUE(pty.read_until_shown("MAIN MENU"));
    }
    std::ofstream("stop").put('x');
    ASSERT_EQ(writer.receive(), "stopped");
    pty.send("q");
    ASSERT_TRUE(pty.read_until_shown("Do You Really Want to Exit? (Y/N)"));
    pty.send("y\r");
    EXPECT_EQ(pty.wait_exit(), 0);
  }
  EXPECT_EQ(writer.finish(), 0);

  std::set<Totals> states;
  std::ifstream in("states.txt");
  for (int64_t s = 0, c = 0; in >> s >> c;) states.insert({s, c});
  EXPECT_GT(states.size(), 50u) << "the other station hardly wrote";
  for (const Totals& t : shown) EXPECT_EQ(states.count(t), 1u) << t.first << " cents in " << t.second << " cards";

  std::FILE* check = popen((std::string(VALDERON_DB) + " -C " + dir.string() + " check CARDS2").c_str(), "r");
  ASSERT_NE(check, nullptr);
  char out[256] = {};
  const size_t n = std::fread(out, 1, sizeof out - 1, check);
  EXPECT_EQ(pclose(check), 0) << std::string(out, n);
  EXPECT_EQ(std::string(out, n), "CARDS2: clean\n");
  fs::current_path(before);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vd
