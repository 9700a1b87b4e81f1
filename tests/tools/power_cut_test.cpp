// Power cuts at any moment of the program's ADD, PUT and DELETE, of valderon-db's import (its
// deferred commit), rebuild and repair. Each scenario runs once on a small set while every change
// it makes to the files is recorded; then, for many cut points and in each model of the disk
// (tests/support/power_cut.h), the files the cut could leave are built and:
//  - the consistency check names every record an independent reader of the formats finds
//    invalid (a status byte ADD never writes, a packed decimal with a digit above 9, a NUL byte
//    in a text field), and no other;
//  - the program's way of opening (the recovery at open, then SHARE) opens them, and every card
//    committed before the cut is there, unchanged, in each of the three key orders and in
//    record-number order; a card whose statement was cut may be there in its old or its new
//    form, and no other card is;
//  - repair leaves a set that checks clean, with no invalid record, every committed card, and
//    the bytes of each record it set aside in CARDS2.BAD.
// VALDERON_POWER_CUTS=N makes N cuts of each scenario in each model (a few by default);
// VALDERON_POWER_CUT_SEED repeats a run. A failure names the seed, model and cut point.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/files.h"
#include "platform/clock.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/core/value.h"
#include "runtime/files/file_set_check.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/set_recovery.h"
#include "tests/support/power_cut.h"
#include "tools/valderon_db/commands.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using powercut::Files;
using powercut::Model;

constexpr size_t kDataOffset = 418, kSlot = 95, kData = 90, kNotes = 120;

// ---- An independent reader of the card file's formats ----

// What the file-format rules say of the records of a card file: the live records whose bytes
// no ADD or PUT can have written, the cards of the live valid ones (by their number field), and
// the raw bytes of each record.
struct FormatReading {
  std::set<uint32_t> invalid;  // records within the whole records the header counts
  std::map<uint32_t, std::vector<uint8_t>> raw;
};

bool valid_decimal(const uint8_t* b, size_t bytes) {
  if (b[0] & 0x70 || (b[0] & 0x0F) > 9) return false;
  for (size_t i = 1; i < bytes; ++i)
    if ((b[i] >> 4) > 9 || (b[i] & 0x0F) > 9) return false;
  return true;
}

FormatReading read_formats(const Files& files) {
  FormatReading r;
  auto dat = files.find("CARDS2.DAT");
  if (dat == files.end() || dat->second.size() < kDataOffset) return r;
  const std::vector<uint8_t>& d = dat->second;
  const uint32_t counted = get_u32(&d[5]);
  const uint32_t whole = static_cast<uint32_t>((d.size() - kDataOffset) / kSlot);
  for (uint32_t n = 1; n <= std::min(counted, whole); ++n) {
    const uint8_t* s = &d[kDataOffset + (n - 1) * kSlot];
    r.raw[n].assign(s, s + kSlot);
    const uint8_t status = s[0];
    bool ok = (status & 0x01) && !(status & ~0x55);
    if (ok && !(status & 0x10)) {
      const uint8_t* data = s + 5;
      for (size_t i = 0; i < 63 && ok; ++i) ok = data[i] != 0;
      for (size_t i = 78; i < 90 && ok; ++i) ok = data[i] != 0;
      ok = ok && valid_decimal(data + 63, 3) && valid_decimal(data + 66, 6) && valid_decimal(data + 72, 6);
    }
    if (!ok) r.invalid.insert(n);
  }
  return r;
}

// ---- Cards and what the cut may leave of them ----

struct Card {
  std::vector<uint8_t> record, notes;
  bool operator==(const Card&) const = default;
};

std::string number_of(const std::vector<uint8_t>& record) {
  std::string n(record.begin() + 55, record.begin() + 63);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return n;
}

// The card of the buffers, and the buffers from a description.
Card card_in_buffers() {
  return {{app::CARDS2.record.data(), app::CARDS2.record.data() + kData},
          {app::CARDS2.memo.data(), app::CARDS2.memo.data() + kNotes}};
}

Card make_card(int id, int version, size_t notes_length) {
  app::CARDS2.clear();
  auto text = [](const std::string& s) { return Value::of_text(s); };
  app::CARDS2.record.set(app::CAR_LASTNAME, text("Cut" + std::to_string(id * 7 % 31) + "v" + std::to_string(version)));
  app::CARDS2.record.set(app::CAR_FIRSTNAME, text("First" + std::to_string(id % 5)));
  app::CARDS2.record.set(app::CAR_COMPANY, text("Co" + std::to_string(id % 4)));
  app::CARDS2.record.set(app::CAR_NUMBER, text("N" + std::to_string(id)));
  app::CARDS2.record.set(app::CAR_YEAR, Value::of_long(1950 + id % 40 + version));
  app::CARDS2.record.set(app::CAR_PRICE, Value::of_long(id * 3 + version));
  app::CARDS2.record.set(app::CAR_VALUE, Value::of_long(id * 5));
  std::string notes;
  for (size_t i = 0; notes.size() < notes_length; ++i) notes += static_cast<char>('a' + (id + version + i) % 26);
  for (size_t line = 0; line < 4 && line * 30 < notes.size(); ++line)
    app::CARDS2.memo.set(app::CAR_NOTES, text(notes.substr(line * 30, 30)), line);
  return card_in_buffers();
}

void put_card(const Card& c) {
  std::copy(c.record.begin(), c.record.end(), app::CARDS2.record.data());
  std::copy(c.notes.begin(), c.notes.end(), app::CARDS2.memo.data());
}

// What a cut may leave of each card: the committed form from a change on, and the forms a
// statement under way may leave meanwhile.
class Ledger {
 public:
  void committed(const std::string& number, size_t from, std::optional<Card> card) {
    states_[number].push_back({from, std::move(card)});
  }
  // loose: the card's notes may not have reached the disk with it (a card of an import that was
  // cut, whose records and notes are committed together at its end).
  void under_way(const std::string& number, size_t from, size_t to, std::optional<Card> card, bool loose = false) {
    windows_[number].push_back({from, to, std::move(card), loose});
  }
  // Whether the form found is one of those allowed after the first `after` changes.
  bool allows(const std::string& number, size_t after, const std::optional<Card>& found) const {
    const std::vector<std::optional<Card>> forms = allowed(number, after);
    if (std::find(forms.begin(), forms.end(), found) != forms.end()) return true;
    auto w = windows_.find(number);
    if (!found || w == windows_.end()) return false;
    for (const auto& [from, to, card, loose] : w->second)
      if (loose && from <= after && after < to && card && card->record == found->record) return true;
    return false;
  }
  // The forms card `number` may have after the first `after` changes; the first is the
  // committed one.
  std::vector<std::optional<Card>> allowed(const std::string& number, size_t after) const {
    std::vector<std::optional<Card>> forms{std::nullopt};
    if (auto s = states_.find(number); s != states_.end())
      for (const auto& [from, card] : s->second)
        if (from <= after) forms[0] = card;
    if (auto w = windows_.find(number); w != windows_.end())
      for (const auto& [from, to, card, loose] : w->second)
        if (from <= after && after < to) forms.push_back(card);
    return forms;
  }
  std::set<std::string> numbers() const {
    std::set<std::string> all;
    for (const auto& [n, s] : states_) all.insert(n);
    for (const auto& [n, w] : windows_) all.insert(n);
    return all;
  }

 private:
  struct State {
    size_t from;
    std::optional<Card> card;
  };
  struct Window {
    size_t from, to;
    std::optional<Card> card;
    bool loose;
  };
  std::map<std::string, std::vector<State>> states_;
  std::map<std::string, std::vector<Window>> windows_;
};

// ---- Running the program's statements and the utility's commands here ----

struct Quiet {
  // Standard output and error go to a file while a command of the utility runs.
  explicit Quiet(const std::string& to) {
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = dup(1);
    err_ = dup(2);
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    ::close(fd);
  }
  ~Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out_, 1);
    dup2(err_, 2);
    ::close(out_);
    ::close(err_);
  }
  int out_, err_;
};

struct Halted {
  std::string where;
  int number = 0;
};
Halted last_halt;

// Runs work in dir with the engine fresh; a halt of the engine ends it and is reported.
bool run_in(const std::string& dir, const std::function<void()>& work, std::string* halted = nullptr) {
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  bool ok = true;
  last_halt = {};
  try {
    work();
  } catch (const ProgramEnd&) {
    ok = false;
    if (halted) *halted = last_halt.where + ": " + std::to_string(last_halt.number) + " " + error_text(last_halt.number);
  }
  try {
    reset_file_engine();
  } catch (const ProgramEnd&) {
  }
  fs::current_path(here);
  return ok;
}

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = powercut::directory_in_memory("vd_cut");
    ASSERT_FALSE(dir_.empty());
    fs::create_directory(set_dir());
    set_halt_handler([](std::string_view where, int number) {
      last_halt = {std::string(where), number};
      end_program(255);
    });
    platform::LocalTime t{2025, 3, 9, 21, 15, 0, 0};
    platform::set_fixed_time(&t);
    const char* cuts = std::getenv("VALDERON_POWER_CUTS");
    cuts_ = cuts && std::atoi(cuts) > 0 ? std::atoi(cuts) : 16;
    const char* seed = std::getenv("VALDERON_POWER_CUT_SEED");
    seed_ = seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : std::random_device{}();
  }
  void TearDown() override {
    reset_file_engine();
    platform::set_fixed_time(nullptr);
    set_halt_handler(nullptr);
    fs::remove_all(dir_);
  }

  std::string set_dir() const { return dir_ + "/set"; }

  // The base set: `count` cards (notes of none, one or two memo blocks), with every third card
  // deleted afterwards when `holes`, so that later adds reuse records and memo blocks.
  void make_base(int count, bool holes) {
    ASSERT_TRUE(run_in(set_dir(), [&] {
      ASSERT_EQ(create(app::CARDS2), 0);
      close(app::CARDS2);
      ASSERT_EQ(share(app::CARDS2), 0);
      for (int i = 1; i <= count; ++i) {
        const Card c = make_card(i, 0, static_cast<size_t>(i % 3) * 150);
        add(app::CARDS2);
        ASSERT_EQ(error_code(), 0);
        ledger_.committed(number_of(c.record), 0, c);
      }
      for (int i = 3; holes && i <= count; i += 3) {
        get(app::CARDS2, i);
        ASSERT_EQ(error_code(), 0);
        erase(app::CARDS2);
        ledger_.committed("N" + std::to_string(i), 0, std::nullopt);
      }
      close(app::CARDS2);
    }));
  }

  // One statement of the program, from the recorder's count before it to after it: the card's
  // new form is committed from the change after the last commit of the data file it made.
  void statement(const std::string& number, const std::optional<Card>& after, const std::function<void()>& work) {
    const size_t from = recorder_->count();
    work();
    ASSERT_EQ(error_code(), 0) << "statement on card " << number;
    const size_t to = recorder_->count();
    const size_t committed = commit_point(from, to);
    ledger_.under_way(number, from, committed, after);
    ledger_.committed(number, committed, after);
  }
  // The change after the last commit of CARDS2.DAT in [from, to); `to` when there is none.
  size_t commit_point(size_t from, size_t to) const {
    const std::vector<powercut::Change> all = recorder_->changes();
    size_t point = to;
    for (size_t i = from; i < to && i < all.size(); ++i)
      if (all[i].kind == powercut::Change::Commit && all[i].name == "CARDS2.DAT") point = i + 1;
    return point;
  }

  void record() { recorder_ = std::make_unique<powercut::Recorder>(set_dir()); }
  // A command of the utility run here in dir, its output kept aside (and shown when it fails).
  void command_in(const std::string& dir, const std::function<int()>& run) {
    int status = -1;
    ASSERT_TRUE(run_in(dir, [&] {
      Quiet quiet(dir_ + "/command.out");
      status = run();
    }));
    ASSERT_EQ(status, 0) << slurp(dir_ + "/command.out");
  }
  // A session of the program on a base set of `base` cards: SHARE, the statements of work,
  // CLOSE, recorded, then cut everywhere.
  void cut_a_session(const char* scenario, int base, bool holes, const std::function<void()>& work) {
    make_base(base, holes);
    record();
    ASSERT_TRUE(run_in(set_dir(), [&] {
      ASSERT_EQ(share(app::CARDS2), 0);
      work();
      close(app::CARDS2);
    }));
    stop_recording();
    cut_everywhere(scenario);
  }
  void stop_recording() {
    recorder_->stop();
    changes_ = recorder_->changes();
  }

  // ---- The promises, for the files of one cut ----

  // The cards each key order and the record-number order give, by number.
  using Found = std::map<std::string, Card>;
  static std::vector<Found> walk_every_order() {
    std::vector<Found> orders(4);
    for (size_t order = 0; order < 4; ++order) {
      if (order < 3) set(key_of(app::CARDS2, order));
      else set(app::CARDS2);
      for (int guard = 0; guard < 10000; ++guard) {
        next(app::CARDS2);
        if (error_code() != 0) break;
        const Card c = card_in_buffers();
        orders[order][number_of(c.record)] = c;
      }
    }
    return orders;
  }

  // What is wrong with the cards found, against what the ledger allows after the cut.
  std::string judge(const Found& found, size_t after, const char* order) const {
    std::ostringstream out;
    for (const std::string& number : ledger_.numbers()) {
      const std::vector<std::optional<Card>> forms = ledger_.allowed(number, after);
      const auto f = found.find(number);
      const std::optional<Card> got = f == found.end() ? std::nullopt : std::optional<Card>(f->second);
      if (ledger_.allows(number, after, got)) continue;
      if (!got) out << order << ": committed card " << number << " is missing; ";
      else if (!forms[0])
        out << order << ": card " << number << " was never committed in this form ("
            << (forms.size() > 1 && forms[1] && forms[1]->record == got->record ? "its notes" : "its fields")
            << " differ); ";
      else out << order << ": card " << number << " is not as committed; ";
    }
    for (const auto& [number, card] : found)
      if (ledger_.numbers().count(number) == 0) out << order << ": a card nobody wrote (number '" << number << "'); ";
    return out.str();
  }

  std::string check_agrees(const std::string& dir) const {
    const FormatReading formats = read_formats(powercut::read_directory(dir));
    std::vector<std::string> lines;
    run_in(dir, [&] { lines = check_file_set("CARDS2.DAT", app::CARDS2.declaration); });
    static const std::regex invalid_line(R"(^record (\d+): (status byte|\S+ is not a packed decimal|\S+ holds a NUL byte))");
    static const std::regex more_line(R"(^(\d+) more: invalid record$)");
    std::set<uint32_t> named;
    size_t more = 0;
    for (const std::string& l : lines) {
      std::smatch m;
      if (std::regex_search(l, m, invalid_line)) named.insert(static_cast<uint32_t>(std::stoul(m[1])));
      if (std::regex_search(l, m, more_line)) more = std::stoul(m[1]);
    }
    // Past ten lines of a kind the check counts the rest.
    if (std::includes(formats.invalid.begin(), formats.invalid.end(), named.begin(), named.end()) &&
        named.size() + more == formats.invalid.size())
      return {};
    std::ostringstream out;
    out << "check names invalid records {";
    for (uint32_t n : named) out << " " << n;
    out << " }, the formats say {";
    for (uint32_t n : formats.invalid) out << " " << n;
    out << " }; ";
    return out.str();
  }

  std::string program_opens(const std::string& dir, size_t after) const {
    std::string halted, wrong;
    const bool ok = run_in(dir, [&] {
      recover_file_set(app::CARDS2);
      int e = share(app::CARDS2);
      if (e == err::kKeyMustBeRebuilt) {
        open(app::CARDS2);
        build(app::CARDS2);
        close(app::CARDS2);
        e = share(app::CARDS2);
      }
      if (e != 0) {
        wrong = "SHARE gives " + std::to_string(e) + " " + error_text(e) + "; ";
        return;
      }
      const std::vector<Found> orders = walk_every_order();
      const char* names[] = {"name order", "year order", "company order", "record order"};
      for (size_t o = 0; o < 4; ++o) wrong += judge(orders[o], after, names[o]);
      close(app::CARDS2);
    }, &halted);
    if (!ok) return "the program's opening halts with " + halted + "; ";
    return wrong;
  }

  std::string repair_mends(const std::string& dir, size_t after) const {
    const FormatReading before = read_formats(powercut::read_directory(dir));
    int status = -1;
    std::string halted;
    if (!run_in(dir, [&] {
          Quiet quiet(dir_ + "/repair.out");
          status = db::repair_command({});
        }, &halted))
      return "repair halts with " + halted + "; ";
    std::ostringstream out;
    if (status != 0) out << "repair exits with " << status << " (" << slurp(dir_ + "/repair.out") << "); ";
    std::vector<std::string> problems;
    run_in(dir, [&] { problems = check_file_set("CARDS2.DAT", app::CARDS2.declaration); });
    for (const std::string& p : problems) out << "after repair: " << p << "; ";
    const Files after_files = powercut::read_directory(dir);
    const FormatReading mended = read_formats(after_files);
    for (uint32_t n : mended.invalid) out << "after repair record " << n << " is still invalid; ";
    // Every record set aside is in CARDS2.BAD (a slot no write ever reached holds nothing).
    const auto bad = after_files.find("CARDS2.BAD");
    for (uint32_t n : before.invalid) {
      const std::vector<uint8_t>& raw = before.raw.at(n);
      if (std::all_of(raw.begin(), raw.end(), [](uint8_t b) { return b == 0; })) continue;
      if (bad == after_files.end() || std::search(bad->second.begin(), bad->second.end(), raw.begin(), raw.end()) ==
                                          bad->second.end())
        out << "record " << n << " was set aside without its bytes in CARDS2.BAD; ";
    }
    std::string halted_walk;
    std::string wrong;
    if (!run_in(dir, [&] {
          ASSERT_EQ(share(app::CARDS2), 0);
          const std::vector<Found> orders = walk_every_order();
          wrong = judge(orders[0], after, "after repair, name order") + judge(orders[3], after, "after repair, record order");
          close(app::CARDS2);
        }, &halted_walk))
      return out.str() + "after repair the program halts with " + halted_walk + "; ";
    return out.str() + wrong;
  }

  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Cuts the recorded scenario at random points in every model and holds each to the promises.
  void cut_everywhere(const char* scenario) {
    ASSERT_FALSE(changes_.empty());
    // Half the cuts fall just before or just after a commit, where the order of commits shows.
    std::vector<size_t> commits;
    for (size_t i = 0; i < changes_.size(); ++i)
      if (changes_[i].kind == powercut::Change::Commit) commits.push_back(i);
    int failures = 0;
    for (Model model : {Model::Dropped, Model::Ordered, Model::Torn}) {
      for (int c = 0; c < cuts_; ++c) {
        const unsigned cut_seed = seed_ ^ (static_cast<unsigned>(model) * 0x9E3779B9u) ^ (static_cast<unsigned>(c) * 0x85EBCA6Bu);
        std::mt19937 rng(cut_seed);
        const size_t after = !commits.empty() && rng() % 2 ? commits[rng() % commits.size()] + rng() % 2
                                                             : rng() % (changes_.size() + 1);
        const Files files = powercut::power_cut(recorder_->start(), changes_, after, model, rng);
        std::string wrong;
        const std::string image = dir_ + "/cut";
        powercut::write_directory(image, files);
        wrong += check_agrees(image);
        powercut::write_directory(image, files);
        wrong += program_opens(image, after);
        powercut::write_directory(image, files);
        wrong += repair_mends(image, after);
        // The first few failures in full; the rest counted.
        if (!wrong.empty() && ++failures <= 5)
          ADD_FAILURE() << scenario << ", " << powercut::model_name(model) << " model, cut after change " << after
                        << " of " << changes_.size() << " (VALDERON_POWER_CUT_SEED=" << seed_ << ", cut " << c
                        << "): " << wrong;
      }
    }
    if (failures > 5) ADD_FAILURE() << scenario << ": " << failures - 5 << " more cuts failed";
    std::printf("%s: %d cuts in each of the three models over %zu changes (seed %u)\n", scenario, cuts_,
                changes_.size(), seed_);
  }

  std::string dir_;
  int cuts_ = 16;
  unsigned seed_ = 0;
  Ledger ledger_;
  std::unique_ptr<powercut::Recorder> recorder_;
  std::vector<powercut::Change> changes_;
};

TEST_F(PowerCut, TheProgramAddingCards) {
  cut_a_session("ADD", 12, false, [&] {
    for (int i = 100; i < 112; ++i) {
      const Card c = make_card(i, 0, static_cast<size_t>(i % 4) * 90);
      statement(number_of(c.record), c, [&] { add(app::CARDS2); });
    }
  });
}

TEST_F(PowerCut, TheProgramChangingCards) {
  cut_a_session("PUT", 12, false, [&] {
    // New names (the keys move), and notes that grow, shrink, appear and go.
    const size_t notes[] = {300, 20, 0, 260, 120, 0, 40, 250};
    for (int i = 0; i < 8; ++i) {
      const int n = 1 + i;
      hold(app::CARDS2);  // as the form reads the card it changes
      get(app::CARDS2, n);
      ASSERT_EQ(error_code(), 0);
      const Card c = make_card(n, 1, notes[i]);
      put_card(c);
      statement(number_of(c.record), c, [&] { put(app::CARDS2); });
    }
  });
}

TEST_F(PowerCut, TheProgramDeletingAndAddingCards) {
  cut_a_session("DELETE and ADD", 15, true, [&] {
    for (int n : {2, 5, 7, 13}) {
      get(app::CARDS2, n);
      ASSERT_EQ(error_code(), 0);
      statement("N" + std::to_string(n), std::nullopt, [&] { erase(app::CARDS2); });
    }
    // These take the deleted records and memo blocks again.
    for (int i = 200; i < 207; ++i) {
      const Card c = make_card(i, 0, static_cast<size_t>(i % 3) * 140);
      statement(number_of(c.record), c, [&] { add(app::CARDS2); });
    }
  });
}

// Rows of an import: notes of none, one or two memo blocks.
std::string import_rows(int from, int count) {
  std::string rows = "lastname,firstname,company,number,year,price,value,scanimage,notes\r\n";
  for (int i = from; i < from + count; ++i)
    rows += "Imp" + std::to_string(i) + ",Ina,Co" + std::to_string(i % 3) + ",I" + std::to_string(i) + "," +
            std::to_string(1960 + i % 30) + ",1." + std::to_string(10 + i % 90) + ",2.00,," +
            std::string(static_cast<size_t>(i % 3) * 55, static_cast<char>('a' + i % 26)) + "\r\n";
  return rows;
}

TEST_F(PowerCut, AnImportCommittedTogetherAtItsEnd) {
  make_base(10, true);
  const std::string csv = dir_ + "/more.csv";
  {
    std::ofstream(csv, std::ios::binary) << import_rows(1, 30);
  }
  // The imported cards as a set of their own holds them.
  const std::string alone = dir_ + "/alone";
  fs::create_directory(alone);
  std::vector<Card> imported;
  command_in(alone, [&] { return db::import_command({csv}, csv); });
  ASSERT_TRUE(run_in(alone, [&] {
    ASSERT_EQ(share(app::CARDS2), 0);
    imported.clear();
    set(app::CARDS2);
    for (next(app::CARDS2); error_code() == 0; next(app::CARDS2))
      imported.push_back(card_in_buffers());
    close(app::CARDS2);
  }));
  ASSERT_EQ(imported.size(), 30u);
  record();
  const size_t from = recorder_->count();
  command_in(set_dir(), [&] { return db::import_command({csv}, csv); });
  stop_recording();
  const size_t committed = commit_point(from, changes_.size());
  for (const Card& c : imported) {
    ledger_.under_way(number_of(c.record), from, committed, c, true);
    ledger_.committed(number_of(c.record), committed, c);
  }
  cut_everywhere("import");
}

TEST_F(PowerCut, ARebuildOfTheKeys) {
  make_base(40, true);
  record();
  command_in(set_dir(), [] { return db::rebuild_command({}); });
  stop_recording();
  cut_everywhere("rebuild");
}

TEST_F(PowerCut, ARepairOfWhatAKilledImportLeft) {
  make_base(30, true);
  // A key file gone, half a record after the last, a memo block nobody holds.
  fs::remove(set_dir() + "/CARDS2.K02");
  {
    std::ofstream dat(set_dir() + "/CARDS2.DAT", std::ios::binary | std::ios::app);
    dat << std::string(40, 'x');
    std::ofstream mem(set_dir() + "/CARDS2.MEM", std::ios::binary | std::ios::app);
    mem << std::string(4, '\0') << std::string(252, 'y');
  }
  record();
  command_in(set_dir(), [] { return db::repair_command({}); });
  stop_recording();
  cut_everywhere("repair");
}

}  // namespace
}  // namespace vd
