// valderon-db killed at chosen points, and on a disk that fills: after `repair` the set passes
// the engine's check, every card committed before is there unchanged, and the imported cards are
// an exact prefix of the file imported. A kill comes just before the N-th write, size change,
// commit, rename or delete the command makes on its files (a library in front of the program
// counts them), N chosen from the seed among the calls a run makes, so that every kill lands
// inside the run and each trial can be run again. VALDERON_KILL_TRIALS and
// VALDERON_FULL_DISK_TRIALS run more trials than the few the suite runs; VALDERON_TRIAL_SEED
// repeats a run.
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>

#include "app/files.h"
#include "runtime/files/file_set_check.h"
#include "tests/support/power_cut.h"
#include "tests/tools/valderon_db_fixture.h"

namespace vd {
namespace {

using namespace dbtest;

int trials_from(const char* variable, int otherwise) {
  const char* v = std::getenv(variable);
  return v && std::atoi(v) > 0 ? std::atoi(v) : otherwise;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Cards with notes of different lengths, so that memos take one or two blocks.
std::string cards(int from, int count) {
  std::string rows;
  for (int i = from; i < from + count; ++i)
    rows += "Name" + std::to_string(i) + ",First" + std::to_string(i % 50) + ",Co" + std::to_string(i % 7) + "," +
            std::to_string(i) + "," + std::to_string(1950 + i % 50) + ",1." + std::to_string(10 + i % 90) +
            ",2.00,,note " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 20), 'x') + "\r\n";
  return rows;
}

class Crash : public ValderonDb {
 public:
  void SetUp() override {
    // A file system in memory where there is one: commits cost nothing, trials are quick.
    dir_ = powercut::directory_in_memory("vd_crash");
    ASSERT_FALSE(dir_.empty());
    fs::create_directory(dir_ + "/set");
    seed_ = std::getenv("VALDERON_TRIAL_SEED") ? static_cast<unsigned>(std::atol(std::getenv("VALDERON_TRIAL_SEED")))
                                               : std::random_device{}();
    std::printf("trial seed %u\n", seed_);
  }

  // The dump of the set's records (without the record numbers), as rows of the import.
  std::vector<std::string> card_rows() {
    const Outcome dump = db({"export", "-"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    std::vector<std::string> rows = lines_of(dump.out);
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
  }
  // Repair, then: clean by the engine's own check, the base cards, then a prefix of the import.
  // Gives the number of base cards (all committed before) that are not there as they were.
  size_t lost_after_repair(const std::vector<std::string>& base, const std::vector<std::string>& imported,
                           size_t& cards_after) {
    const Outcome repaired = db({"repair"});
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    EXPECT_EQ(check_file_set(in_set("CARDS2.DAT"), app::CARDS2.declaration), std::vector<std::string>{});
    const std::vector<std::string> rows = card_rows();
    size_t lost = 0;
    for (size_t i = 0; i < base.size(); ++i) lost += i >= rows.size() || rows[i] != base[i];
    EXPECT_LE(rows.size(), base.size() + imported.size());
    for (size_t i = base.size(); i < rows.size() && i - base.size() < imported.size(); ++i)
      EXPECT_EQ(rows[i], imported[i - base.size()]) << "card " << i + 1 << " is not the row imported";
    cards_after = rows.size();
    // The program opens it.
    const fs::path here = fs::current_path();
    fs::current_path(set_dir());
    EXPECT_EQ(share(app::CARDS2), 0);
    EXPECT_EQ(records(app::CARDS2), static_cast<int32_t>(rows.size()));
    close(app::CARDS2);
    reset_file_engine();
    fs::current_path(here);
    return lost;
  }
  void expect_sound(const std::vector<std::string>& base, const std::vector<std::string>& imported,
                    size_t& cards_after) {
    EXPECT_EQ(lost_after_repair(base, imported, cards_after), 0u) << "committed cards lost";
  }

  // The library in front of valderon-db that counts its writes and commits, or kills it at one.
  static std::function<void()> preloaded(const std::string& variable, const std::string& value) {
    return [variable, value] {
      setenv("LD_PRELOAD", VALDERON_KILL_AT, 1);
      setenv(variable.c_str(), value.c_str(), 1);
      // A program built with the sanitizers wants its runtime first; this library comes before it.
      const char* asan = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    };
  }
  // How many writes, size changes, commits, renames and deletes of its files the command makes.
  size_t calls_of(std::vector<std::string> args) {
    const std::string counted = dir_ + "/calls";
    const Outcome r = wait_for(start(std::move(args), "c", preloaded("VALDERON_COUNT_CALLS", counted)));
    EXPECT_EQ(r.status, 0) << r.err;
    return static_cast<size_t>(std::atol(slurp(counted).c_str()));
  }
  // The command killed just before its n-th such call: true when it was (the call came before its
  // end).
  bool killed_at(std::vector<std::string> args, size_t n) {
    return wait_for(start(std::move(args), "k", preloaded("VALDERON_KILL_AT", std::to_string(n)))).status == -1;
  }

  unsigned seed_ = 0;
};

TEST_F(Crash, KilledImportsRebuildsAndRepairsLoseNoCommittedCard) {
  const int trials = trials_from("VALDERON_KILL_TRIALS", 24);
  spill(dir_ + "/base.csv", std::string(kHeader) + cards(0, 1500));
  spill(dir_ + "/more.csv", std::string(kHeader) + cards(1500, 1500));
  ASSERT_EQ(db({"import", "base.csv"}).status, 0);
  const std::vector<std::string> base = card_rows();
  ASSERT_EQ(base.size(), 1500u);
  // What the more cards look like once exported: import them into a set of their own.
  fs::copy(set_dir(), dir_ + "/base_set");
  {
    fs::remove_all(set_dir());
    fs::create_directory(set_dir());
    ASSERT_EQ(db({"import", "more.csv"}).status, 0);
  }
  const std::vector<std::string> more = card_rows();
  ASSERT_EQ(more.size(), 1500u);

  // Each kind of run is counted once; a trial kills one at a call chosen from the seed.
  fs::remove_all(set_dir());
  fs::copy(dir_ + "/base_set", set_dir());
  const size_t import_calls = calls_of({"import", "more.csv"});
  fs::remove_all(set_dir());
  fs::copy(dir_ + "/base_set", set_dir());
  const size_t rebuild_calls = calls_of({"rebuild"});
  ASSERT_GT(import_calls, 10u);
  ASSERT_GT(rebuild_calls, 3u);

  std::mt19937 rng(seed_);
  int kinds[3] = {0, 0, 0};
  size_t kills = 0, killed_mid_way = 0, cards_lost = 0;
  for (int t = 0; t < trials; ++t) {
    fs::remove_all(set_dir());
    fs::copy(dir_ + "/base_set", set_dir());
    const int kind = static_cast<int>(rng() % 3);
    ++kinds[kind];
    // An import, a rebuild, or a repair of what a killed import left, killed at a chosen call.
    std::string what;
    auto kill_run = [&](std::vector<std::string> args, size_t calls) {
      const size_t n = 1 + rng() % calls;
      what += args[0] + " killed at call " + std::to_string(n) + " of " + std::to_string(calls) + "; ";
      ++kills;
      if (killed_at(std::move(args), n)) ++killed_mid_way;
    };
    if (kind == 0) kill_run({"import", "more.csv"}, import_calls);
    if (kind == 1) kill_run({"rebuild"}, rebuild_calls);
    if (kind == 2) {
      kill_run({"import", "more.csv"}, import_calls);
      // The repair of this very state, counted on a copy of it.
      fs::remove_all(dir_ + "/killed_set");
      fs::copy(set_dir(), dir_ + "/killed_set");
      const size_t repair_calls = calls_of({"repair"});
      fs::remove_all(set_dir());
      fs::copy(dir_ + "/killed_set", set_dir());
      kill_run({"repair"}, std::max<size_t>(repair_calls, 1));
    }
    SCOPED_TRACE("trial " + std::to_string(t) + " (VALDERON_TRIAL_SEED=" + std::to_string(seed_) + "): " + what);
    size_t after = 0;
    if (lost_after_repair(base, more, after) != 0) ++cards_lost;
    if (HasFatalFailure()) return;
  }
  std::printf("kill trials %d (imports %d, rebuilds %d, repairs %d); %zu of %zu kills before the end; committed "
              "cards lost in %zu trials\n",
              trials, kinds[0], kinds[1], kinds[2], killed_mid_way, kills, cards_lost);
  EXPECT_EQ(cards_lost, 0u);
  // A kill at a call the run makes lands before its end: a trial whose run ended first tests
  // nothing.
  EXPECT_GE(killed_mid_way * 4, kills * 3) << killed_mid_way << " of " << kills << " kills came before the end";
}

// The disk fills during an import: the utility says so (not "access denied"), and once there is
// room again `repair` leaves a clean set with every card the import committed.
TEST_F(Crash, ADiskThatFillsDuringAnImportIsToldAndRepaired) {
  const int trials = trials_from("VALDERON_FULL_DISK_TRIALS", 4);
  spill(dir_ + "/more.csv", std::string(kHeader) + cards(0, 3000));
  // The rows as export writes them, from a set where they all fit.
  ASSERT_EQ(db({"import", "more.csv"}).status, 0);
  const std::vector<std::string> all = card_rows();
  fs::remove_all(set_dir());
  fs::create_directory(set_dir());

  const bool mounting = ::mount("tmpfs", set_dir().c_str(), "tmpfs", 0, "size=64k") == 0;
  if (mounting) ::umount(set_dir().c_str());
  else std::printf("no tmpfs can be mounted here (%s): the disk fills through a file size limit instead\n",
                   std::strerror(errno));
  std::mt19937 rng(seed_);
  for (int t = 0; t < trials; ++t) {
    SCOPED_TRACE("trial " + std::to_string(t));
    const size_t room = 96 * 1024 + (rng() % 200) * 4096;
    std::function<void()> limit;
    if (mounting) {
      ASSERT_EQ(::mount("tmpfs", set_dir().c_str(), "tmpfs", 0, ("size=" + std::to_string(room)).c_str()), 0);
    } else {
      limit = [room] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit r{room / 4, room / 4};
        setrlimit(RLIMIT_FSIZE, &r);
      };
    }
    const Outcome filled = wait_for(start({"import", "more.csv"}, "f", limit));
    EXPECT_EQ(filled.status, 2) << filled.err;
    EXPECT_NE(filled.err.find("the disk is full: "), std::string::npos) << filled.err;
    EXPECT_NE(filled.err.find("imported before it filled; `valderon-db repair` tidies the set"), std::string::npos)
        << filled.err;
    EXPECT_EQ(filled.err.find("ACCESS DENIED"), std::string::npos) << filled.err;
    if (mounting) {
      ASSERT_EQ(::mount("tmpfs", set_dir().c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0);
    }
    size_t after = 0;
    expect_sound({}, all, after);
    EXPECT_GT(after, 0u);
    EXPECT_LT(after, all.size());
    if (mounting) ::umount(set_dir().c_str());
    fs::remove_all(set_dir());
    fs::create_directory(set_dir());
    if (HasFatalFailure()) return;
  }
}

// An export that meets a full disk leaves the file it was to replace as it was, and no part.
TEST_F(Crash, AnExportThatMeetsAFullDiskLeavesTheOldFile) {
  spill(dir_ + "/more.csv", std::string(kHeader) + cards(0, 1500));
  ASSERT_EQ(db({"import", "more.csv"}).status, 0);
  const std::string out = dir_ + "/out";
  fs::create_directory(out);
  if (::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=32k") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  spill(out + "/cards.csv", "the export of yesterday\r\n");
  const Outcome r = db({"export", "out/cards.csv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the disk is full: "), std::string::npos) << r.err;
  EXPECT_EQ(slurp(out + "/cards.csv"), "the export of yesterday\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  ::umount(out.c_str());
  // With room, the file is replaced whole.
  ASSERT_EQ(db({"export", "out/cards.csv"}).status, 0);
  const std::string written = slurp(out + "/cards.csv");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1501);
}

}  // namespace
}  // namespace vd
