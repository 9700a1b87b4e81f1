// valderon-db killed at random points, and on a disk that fills: after `repair` the set passes
// the engine's check, every card committed before is there unchanged, and the imported cards are
// an exact prefix of the file imported. VALDERON_KILL_TRIALS and VALDERON_FULL_DISK_TRIALS run
// more trials than the few the suite runs; VALDERON_TRIAL_SEED repeats a run.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "app/files.h"
#include "runtime/files/file_set_check.h"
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
    char templ[] = "/dev/shm/vd_crash_XXXXXX";
    char other[] = "/tmp/vd_crash_XXXXXX";
    const char* made = mkdtemp(templ);
    if (!made) made = mkdtemp(other);
    ASSERT_NE(made, nullptr);
    dir_ = made;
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
  void expect_sound(const std::vector<std::string>& base, const std::vector<std::string>& imported,
                    size_t& cards_after) {
    const Outcome repaired = db({"repair"});
    ASSERT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    EXPECT_EQ(check_file_set(in_set("CARDS2.DAT"), app::CARDS2.declaration), std::vector<std::string>{});
    const std::vector<std::string> rows = card_rows();
    ASSERT_GE(rows.size(), base.size()) << "committed cards lost";
    ASSERT_LE(rows.size(), base.size() + imported.size());
    for (size_t i = 0; i < base.size(); ++i) ASSERT_EQ(rows[i], base[i]) << "card " << i + 1;
    for (size_t i = base.size(); i < rows.size(); ++i)
      ASSERT_EQ(rows[i], imported[i - base.size()]) << "card " << i + 1 << " is not the row imported";
    cards_after = rows.size();
    // The program opens it.
    const fs::path here = fs::current_path();
    fs::current_path(set_dir());
    EXPECT_EQ(share(app::CARDS2), 0);
    EXPECT_EQ(records(app::CARDS2), static_cast<int32_t>(rows.size()));
    close(app::CARDS2);
    fs::current_path(here);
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

  std::mt19937 rng(seed_);
  int kinds[3] = {0, 0, 0};
  size_t killed_mid_way = 0, cards_lost = 0;
  for (int t = 0; t < trials; ++t) {
    SCOPED_TRACE("trial " + std::to_string(t));
    fs::remove_all(set_dir());
    fs::copy(dir_ + "/base_set", set_dir());
    const int kind = static_cast<int>(rng() % 3);
    ++kinds[kind];
    // An import, a rebuild, or a repair of what a killed import left, killed at a random moment.
    auto kill_after = [&](std::vector<std::string> args, int most_us) {
      const Child c = start(std::move(args), "k");
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % static_cast<unsigned>(most_us)));
      ::kill(c.pid, SIGKILL);
      const Outcome r = wait_for(c);
      if (r.status == -1) ++killed_mid_way;
    };
    if (kind == 0) kill_after({"import", "more.csv"}, 80000);
    if (kind == 1) kill_after({"rebuild"}, 6000);
    if (kind == 2) {
      kill_after({"import", "more.csv"}, 80000);
      kill_after({"repair"}, 6000);
    }
    size_t after = 0;
    expect_sound(base, more, after);
    if (after < base.size()) ++cards_lost;
    if (HasFatalFailure()) return;
  }
  std::printf("kill trials %d (imports %d, rebuilds %d, repairs %d); killed before the end %zu; committed cards "
              "lost in %zu; every set clean after repair\n",
              trials, kinds[0], kinds[1], kinds[2], killed_mid_way, cards_lost);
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
