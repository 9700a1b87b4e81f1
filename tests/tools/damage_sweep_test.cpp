// The damage sweep: each file of a small card set damaged at many offsets (single bytes and
// runs of bytes), and on each damaged set every valderon-db command and the program's own start,
// each with a time bound: none may hang or crash, each ends with its result or a word on why not,
// and what check recommends, when followed, either mends the set or says why it cannot.
//
// The default run takes seconds: a few damages of each file, chosen by a seeded generator (the
// seed is printed). VALDERON_SWEEP_DAMAGES asks for that many damages of each file instead,
// VALDERON_SWEEP_SEED repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

// First: its calls of the system's read and close must not meet the statements of the engine.
#include "tests/support/pty_program.h"

#include "app/files.h"
#include "runtime/files/file_statements.h"
#include "tests/tools/bounded_run.h"
#include "tests/tools/valderon_db_fixture.h"

namespace vd {
namespace {

using namespace dbtest;
using namespace std::chrono_literals;

const char* const kFiles[] = {"CARDS2.DAT", "CARDS2.MEM", "CARDS2.K01", "CARDS2.K02", "CARDS2.K03"};

int from_environment(const char* name, int otherwise) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : otherwise;
}

struct Damage {
  std::string file;
  size_t at = 0;
  std::vector<uint8_t> bytes;  // written over the file from `at` on
  std::string describe() const {
    return file + " at " + std::to_string(at) + ", " + std::to_string(bytes.size()) + " byte" +
           (bytes.size() == 1 ? "" : "s");
  }
};

// Half of the damages fall in the first node or block of a file (headers, roots, the declaration,
// where one byte changes most), the others anywhere; a third are runs of up to 16 bytes of zeros,
// of 0xFF or of noise, the rest one byte changed.
std::vector<Damage> damages_of(const std::string& file, size_t size, int count, std::mt19937& rng) {
  std::vector<Damage> out;
  for (int i = 0; i < count; ++i) {
    Damage d;
    d.file = file;
    const size_t span = i % 2 == 0 ? std::min<size_t>(size, 512) : size;
    d.at = rng() % span;
    if (i % 3 == 2) {
      const size_t run = std::min<size_t>(2 + rng() % 15, size - d.at);
      const int kind = static_cast<int>(rng() % 3);
      for (size_t k = 0; k < run; ++k)
        d.bytes.push_back(kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<uint8_t>(rng()));
    } else {
      d.bytes.push_back(0);  // the byte itself is changed when the damage is put in
    }
    out.push_back(std::move(d));
  }
  return out;
}

class Sweep : public ValderonDb {
 protected:
  void SetUp() override {
    ValderonDb::SetUp();
    // Forty cards with notes of every length, two of them deleted: name, year and company keys
    // two levels deep, memo chains, a deleted chain.
    std::string rows;
    for (int i = 0; i < 40; ++i)
      rows += "Name" + std::to_string(i) + ",First" + std::to_string(i % 9) + ",Co" + std::to_string(i % 6) + "," +
              std::to_string(i) + "," + std::to_string(1950 + i % 30) + ",1.50,2.25,S" + std::to_string(i) +
              ".PCX,\"note " + std::string(static_cast<size_t>(i * 3 % 110), 'n') + "\"\r\n";
    import_rows(rows);
    const fs::path here = fs::current_path();
    fs::current_path(set_dir());
    ASSERT_EQ(share(app::CARDS2), 0);
    for (int n : {7, 23}) {
      get(app::CARDS2, n);
      erase(app::CARDS2);
    }
    close(app::CARDS2);
    reset_file_engine();
    fs::current_path(here);
    for (const char* f : kFiles) sound_[f] = bytes(f);
  }

  void put_back() {
    for (const auto& entry : fs::directory_iterator(set_dir())) fs::remove_all(entry.path());
    for (const auto& [name, content] : sound_) put_bytes(name, content);
  }

  Outcome run(std::vector<std::string> args) { return bounded_wait(start(std::move(args), "s")); }

  // A command ended in time and by itself, with its result or a word on why not.
  static void expect_ended_well(const Outcome& r, const std::string& what) {
    ASSERT_NE(r.status, -2) << what << " did not end in time\n" << r.err;
    ASSERT_NE(r.status, -1) << what << " crashed\n" << r.err;
    EXPECT_LE(r.status, 2) << what << "\n" << r.err;
    if (r.status == 2) {
      EXPECT_NE(r.err.find("valderon-db"), std::string::npos) << what << ": no word on why";
    }
    for (const char* sanitizer : {"runtime error:", "AddressSanitizer", "LeakSanitizer"})
      EXPECT_EQ(r.err.find(sanitizer), std::string::npos) << what << "\n" << r.err;
  }

  // The program opens a copy of the damaged set: it must come to its logo (the files opened), or
  // to its halt or STOP window, in time and without a crash.
  void expect_program_opens_or_says_why(const std::string& what) {
    const fs::path copy = dir_ + "/program";
    fs::remove_all(copy);
    fs::copy(set_dir(), copy);
    testing::PtyOptions options;
    options.in_child = [] { setenv("VALDERON_GRAPHICS", "symbols", 1); };  // no terminal query to wait for
    testing::PtyProgram p(copy, VALDERON_BINARY, options);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool said = false;
    while (!said && std::chrono::steady_clock::now() < deadline && p.running()) {
      p.read_for(20ms);
      said = p.output().find(testing::kLogoDrawn) != std::string::npos || p.screen().shows("Program Halt") ||
             p.screen().shows("Program Stop");
    }
    if (!said && !p.running()) {
      const int code = p.wait_exit();
      EXPECT_NE(code, -2) << what << ": the program crashed";
      said = code == 0 || code == 255;
    }
    EXPECT_TRUE(said) << what << ": the program neither opened the files nor said why\n" << p.screen().row(12);
  }

  std::map<std::string, std::vector<uint8_t>> sound_;
};

TEST_F(Sweep, EveryDamageEndsInTimeWithAWordAndCheckLeadsSomewhere) {
  const int per_file = from_environment("VALDERON_SWEEP_DAMAGES", 10);
  const unsigned seed = static_cast<unsigned>(from_environment("VALDERON_SWEEP_SEED", static_cast<int>(std::random_device{}() >> 1)));
  std::printf("sweep seed %u, %d damages of each file\n", seed, per_file);
  std::mt19937 rng(seed);
  const std::vector<std::vector<std::string>> readers = {{"check"},
                                                         {"stats"},
                                                         {"dump"},
                                                         {"dump", "--key", "NAME_KEY"},
                                                         {"dump", "--key", "YEAR_KEY"},
                                                         {"dump", "--key", "COMPANY_KEY"},
                                                         {"export", "-"}};
  size_t mended = 0, refused = 0;
  for (const char* file : kFiles) {
    for (Damage& d : damages_of(file, sound_[file].size(), per_file, rng)) {
      put_back();
      std::vector<uint8_t> b = sound_[file];
      if (d.bytes.size() == 1) d.bytes[0] = static_cast<uint8_t>(b[d.at] ^ (1 + rng() % 255));
      std::copy(d.bytes.begin(), d.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(d.at));
      put_bytes(file, b);
      const std::string what = d.describe();
      SCOPED_TRACE(what);

      for (const auto& command : readers) expect_ended_well(run(command), what + ": " + command[0]);
      if (HasFatalFailure()) return;
      expect_program_opens_or_says_why(what);

      // What check recommends, followed.
      const Outcome check = run({"check"});
      expect_ended_well(check, what + ": check");
      if (HasFatalFailure()) return;
      std::string follow;
      if (check.out.find("`valderon-db rebuild CARDS2`") != std::string::npos) follow = "rebuild";
      if (check.out.find("`valderon-db repair CARDS2`") != std::string::npos) follow = "repair";
      if (check.status == 0) {
        EXPECT_NE(check.out.find("CARDS2: clean"), std::string::npos) << what << "\n" << check.out;
        continue;
      }
      if (check.status == 2) continue;  // it said why it cannot read the set
      ASSERT_FALSE(follow.empty()) << what << ": problems and no recommendation\n" << check.out;
      const Outcome mend = run({follow});
      expect_ended_well(mend, what + ": " + follow);
      if (HasFatalFailure()) return;
      const Outcome after = run({"check"});
      if (after.status == 0) {
        ++mended;
        continue;
      }
      // Not mended: the command must have said why.
      ++refused;
      const std::string why = mend.err.empty() ? mend.out : mend.err;
      std::printf("not mended: %s: %s: %s\n", what.c_str(), follow.c_str(), why.substr(0, why.find('\n')).c_str());
      EXPECT_NE(mend.status, 0) << what << ": " << follow << " said it was done, but check finds\n" << after.out;
      EXPECT_TRUE(!mend.err.empty() || mend.out.find("cannot mend") != std::string::npos)
          << what << ": " << follow << " left problems without a word\n" << mend.out;
    }
  }
  std::printf("mended %zu damaged sets; %zu refused with their reasons\n", mended, refused);
}

}  // namespace
}  // namespace vd
