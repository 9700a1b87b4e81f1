// valderon-db import beside another station: a real process that has the set open and adds,
// reads and changes cards while the import runs. The station's statements wait for the import's
// batches only briefly, nothing either of them wrote is lost, and the set checks clean.
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "app/files.h"
#include "runtime/core/errors.h"
#include "runtime/core/value.h"
#include "tests/tools/valderon_db_fixture.h"

namespace vd {
namespace {

using namespace dbtest;
using Clock = std::chrono::steady_clock;

// The other station: shares the set, says "ready", then adds a card of its own, changes the value
// of a card it reads and counts the cards, again and again, timing each statement, until the
// test writes a line; then says how many statements it made, the longest one in milliseconds,
// the value it left in card 1 and how long SHARE took. Its commits wait for the end: a commit
// while the import's cards are still on their way to the disk waits for the disk, not for the
// import, and that is not what the times measure.
[[noreturn]] void station(const std::string& dir, int to_test, int from_test) {
  auto say = [&](const std::string& text) {
    const std::string line = text + "\n";
    [[maybe_unused]] ssize_t n = ::write(to_test, line.data(), line.size());
  };
  try {
    const Clock::time_point opening = Clock::now();
    if (chdir(dir.c_str()) != 0 || share(app::CARDS2) != 0) {
      say("cannot share");
      _exit(1);
    }
    const double opened = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
    defer_commits(true);
    say("ready");
    std::mt19937 random(3);
    double longest = 0;
    int statements = 0, added = 0, value = 0;
    auto timed = [&](auto&& statement) {
      const Clock::time_point start = Clock::now();
      statement();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      ++statements;
      if (error_code() != 0) throw std::runtime_error("statement failed: " + error_text());
    };
    for (pollfd p{from_test, POLLIN, 0}; poll(&p, 1, 0) == 0; p.revents = 0) {
      app::CARDS2.clear();
      app::CARDS2.record.set(app::CAR_LASTNAME, Value::of_text("Station" + std::to_string(++added)));
      timed([] { add(app::CARDS2); });
      timed([] { get(app::CARDS2, 1); });
      app::CARDS2.record.set(app::CAR_VALUE, Value::of_long(++value));
      timed([] { put(app::CARDS2); });
      int32_t cards = 0;
      timed([&] { cards = records(app::CARDS2); });
      timed([&] { get(app::CARDS2, static_cast<int32_t>(1 + random() % static_cast<uint32_t>(cards))); });
    }
    defer_commits(false);
    close(app::CARDS2);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d %d %.1f %d %.1f", statements, added, longest, value, opened);
    say(buf);
    _exit(0);
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
  } catch (...) {
    say("halted");
  }
  _exit(2);
}

// The longest a station's statement may wait beside an import: a batch holds the lock some 15
// milliseconds, a batch made while nobody else has the set open a third of a second, a station
// that waited for a whole import the import's time. A build with the sanitizers runs several
// times slower, the batches with it: there the bound is a part of the import's time.
double longest_wait_allowed(double import_ms) {
#if defined(__SANITIZE_ADDRESS__)
  return import_ms / 8;
#else
  (void)import_ms;
  return 150;
#endif
}

std::string line_from(int fd) {
  std::string line;
  char c;
  for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 120000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n'; p.revents = 0)
    line.push_back(c);
  return line;
}

struct Report {
  bool read = false;
  std::string line;
  int statements = 0, added = 0, value = 0;
  double longest = 0, opened = 0;
};

// The other station as a process of its own, and the test's end of its two pipes.
class OtherStation {
 public:
  explicit OtherStation(const std::string& dir) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      station(dir, up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    from_ = up[0];
    to_ = down[1];
  }
  ~OtherStation() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ::close(from_);
    ::close(to_);
  }
  std::string line() { return line_from(from_); }
  Report stop() {
    signal(SIGPIPE, SIG_IGN);  // a station that ended already has said why
    [[maybe_unused]] ssize_t n = ::write(to_, "stop\n", 5);
    Report r;
    r.line = line();
    r.read = std::sscanf(r.line.c_str(), "%d %d %lf %d %lf", &r.statements, &r.added, &r.longest, &r.value, &r.opened) == 5;
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return r;
  }

 private:
  pid_t pid_ = -1;
  int from_ = -1, to_ = -1;
};

TEST_F(ValderonDb, AnotherStationWorksOnBesideAnImportAndLosesNothing) {
  std::string rows;
  for (int i = 0; i < 500; ++i) rows += "Base" + std::to_string(i) + ",B,Topps,1,1990,1.00,2.00,,\r\n";
  import_rows(rows);
  rows.clear();
  for (int i = 0; i < 60000; ++i)
    rows += "Name" + std::to_string(i * 7919 % 60000) + ",F" + std::to_string(i % 40) + ",Co" + std::to_string(i % 9) +
            "," + std::to_string(i) + "," + std::to_string(1950 + i % 45) + ",1.50,2.00,,note " + std::to_string(i) +
            "\r\n";
  spill(dir_ + "/many.csv", std::string(kHeader) + rows);

  OtherStation other(set_dir());
  ASSERT_EQ(other.line(), "ready");
  const Clock::time_point started = Clock::now();
  const Outcome imported = db({"import", "many.csv"});
  const double import_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  EXPECT_EQ(imported.status, 0) << imported.err;
  const Report r = other.stop();
  ASSERT_TRUE(r.read) << r.line;
  const int added = r.added, value = r.value;
  const double longest = r.longest;
  std::printf("the other station: %d statements during the %.0f ms of the import, the longest %.1f ms\n",
              r.statements, import_ms, longest);
  EXPECT_LT(longest, longest_wait_allowed(import_ms));
  EXPECT_GT(added, 10) << "the station hardly got a turn during the import";

  EXPECT_EQ(db({"check"}).out, "CARDS2: clean\n");
  const Outcome dump = db({"export", "-"});
  EXPECT_NE(dump.err.find("exported " + std::to_string(500 + 60000 + added) + " cards"), std::string::npos) << dump.err;
  EXPECT_NE(dump.out.find("Station" + std::to_string(added) + ","), std::string::npos);
  EXPECT_NE(dump.out.find("Base0,B,Topps,1,1990,1.00," + std::to_string(value) + ".00,"), std::string::npos)
      << "the station's last change of card 1";
}

// A station that opens the set while an import has it to itself waits for the import's batch
// once (a batch made while nobody else had the set open: a third of a second at most), and from
// then on only briefly: the import sees it and makes its batches short.
TEST_F(ValderonDb, AStationThatOpensTheSetDuringAnImportWaitsOnceAndThenBriefly) {
  import_rows("Base,B,Topps,1,1990,1.00,2.00,,\r\n");
  std::string rows;
  for (int i = 0; i < 150000; ++i)
    rows += "Name" + std::to_string(i * 7919 % 150000) + ",F" + std::to_string(i % 40) + ",Co" +
            std::to_string(i % 9) + "," + std::to_string(i) + ",1990,1.50,2.00,,\r\n";
  spill(dir_ + "/many.csv", std::string(kHeader) + rows);
  const uintmax_t empty = fs::file_size(in_set("CARDS2.DAT"));
  const Clock::time_point started = Clock::now();
  Child import = start({"import", "many.csv"}, "i");
  // Once the import's cards reach the data file, another station opens the set.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (fs::file_size(in_set("CARDS2.DAT")) == empty && Clock::now() < deadline) poll(nullptr, 0, 5);
  OtherStation other(set_dir());
  EXPECT_EQ(other.line(), "ready");
  const Outcome imported = wait_for(import);
  const double import_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  EXPECT_EQ(imported.status, 0) << imported.err;
  const Report r = other.stop();
  ASSERT_TRUE(r.read) << r.line;
  std::printf("the station that came: SHARE %.1f ms, then %d statements, the longest %.1f ms (the import %.0f ms)\n",
              r.opened, r.statements, r.longest, import_ms);
  EXPECT_LT(r.opened, std::max(2000.0, import_ms / 4));
  EXPECT_LT(r.longest, longest_wait_allowed(import_ms));
  EXPECT_EQ(db({"check"}).out, "CARDS2: clean\n");
}

}  // namespace
}  // namespace vd
