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
#include <functional>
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

  // A lock or pending transaction that the damage put in the header is another station's whole-file
  // lock to every command: it waits for it visibly, for as long as --wait says.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"--wait", "1"});
    return bounded_wait(start(std::move(args), "s"));
  }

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

  // The program on a copy of the damaged set, as far as the walks of its keys go: its start (the
  // files opened), the card table (the totals pass and the first page in name order) and the
  // listing by company. Each step must come within its time to what it shows, or to the halt or
  // STOP window that says why not, or to the notice of a wait for another station (a lock or a
  // pending transaction that the damage put in the header); the program may not crash.
  void expect_program_goes_through_or_says_why(const std::string& what) {
    const fs::path copy = dir_ + "/program";
    fs::remove_all(copy);
    fs::copy(set_dir(), copy);
    testing::PtyOptions options;
    options.in_child = [copy] {
      setenv("VALDERON_GRAPHICS", "symbols", 1);  // no terminal query to wait for
      setenv("VALDERON_PRINTER", (copy / "out.prn").c_str(), 1);
    };
    testing::PtyProgram p(copy, VALDERON_BINARY, options);
    // Reads until `reached` (true), or false at what says why not (the halt or STOP window, the
    // notice of a wait), at the end of the program, or at the bound.
    auto step = [&](const char* name, const std::function<bool()>& reached, const std::function<void()>& poke = {}) {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < deadline && p.running()) {
        if (reached()) return true;
        if (p.screen().shows("Program Halt") || p.screen().shows("Program Stop") ||
            p.screen().shows("WAITING FOR ANOTHER STATION"))
          return false;
        if (poke) poke();
        p.read_for(20ms);
      }
      if (!p.running()) {
        EXPECT_NE(p.wait_exit(), -2) << what << ": the program crashed at " << name;
        return false;
      }
      ADD_FAILURE() << what << ": " << name << " neither came nor did the program say why\n"
                    << p.screen().row(1) << "\n" << p.screen().row(12) << "\n" << p.screen().row(25);
      return false;
    };
    const std::string menu = "Default Program Configuration";
    if (!step("the start", [&] { return p.output().find(testing::kLogoDrawn) != std::string::npos; })) return;
    if (!step("the main menu", [&] { return p.screen().shows(menu); }, [&] { p.send(" "); })) return;
    p.send("\x1b[B\r");  // " Baseball  Cards "
    if (!step("the card table", [&] {
          return p.screen().shows("Total Number of Cards") || p.screen().shows("Card Entry/Edit Form");
        }))
      return;
    p.send("\x1b\x1b");  // Ctrl-Esc: back to the main menu
    if (!step("the menu again", [&] {
          return p.screen().shows("MAIN MENU") && !p.screen().shows("BASEBALL CARD DISPLAY TABLE");
        }))
      return;
    p.send("p");
    if (!step("the report menu", [&] { return p.screen().shows("Report Menu"); })) return;
    p.send("c");  // by Card Company
    step("the listing by company", [&] { return slurp((copy / "out.prn").string()).find('\f') != std::string::npos; });
  }

  std::map<std::string, std::vector<uint8_t>> sound_;
};

TEST_F(Sweep, EveryDamageEndsInTimeWithAWordAndCheckLeadsSomewhere) {
  const int per_file = from_environment("VALDERON_SWEEP_DAMAGES", 6);
  const unsigned seed = static_cast<unsigned>(from_environment("VALDERON_SWEEP_SEED", static_cast<int>(std::random_device{}() >> 1)));
  std::printf("sweep seed %u, %d damages of each file\n", seed, per_file);
  std::mt19937 rng(seed);
  const std::vector<std::vector<std::string>> readers = {{"check"},
                                                         {"stats"},
                                                         {"dump"},
                                                         {"dump", "--key", "NAME_KEY"},
                                                         {"dump", "--key", "YEAR_KEY"},
                                                         {"dump", "--key", "COMPANY_KEY"},
                                                         {"export", "sweep.csv"},
                                                         {"find", "--company", "topps"},
                                                         {"find", "--notes", "mint"},
                                                         {"report", "--by", "player"},
                                                         {"report", "--duplicates"},
                                                         {"export", "--sqlite", "sweep.db"}};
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
      // An export that stopped leaves no temporary file beside the one it was to write.
      for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << what << ": " << entry.path();
      expect_program_goes_through_or_says_why(what);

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
