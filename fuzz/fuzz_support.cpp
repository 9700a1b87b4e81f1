#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/files.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/files/data_file.h"
#include "runtime/files/file_set_check.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/open_file_table.h"

namespace vd::fuzz {

using namespace vd::app;

namespace {

std::string g_dir;
std::string g_data_path;  // the data file's full path, the NAME of the harness's card file

// The card file of the application, declared by its full path in the workspace: the harness
// never changes the current directory, which libFuzzer's corpus and artifact paths rely on.
FileDeclaration g_declaration = CARDS2_DECLARATION;
DeclaredFile* g_cards = nullptr;
#define CARDS2 (*g_cards)

// The last stop of the engine, for the report of a finding.
std::string g_halt_where;
int g_halt_number = 0;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "\n*** FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::error_code ec;
  if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);  // libFuzzer keeps the input
  abort();
}

std::string piece_path(size_t i) { return g_dir + "/" + kPieceNames[i]; }

// Every file the engine may leave beside the set (a key rebuild's work files, a dump).
void remove_strays() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(g_dir, ec)) std::filesystem::remove_all(e.path(), ec);
}

// The engine back to its start, whatever state a halt left it in.
void teardown() {
  try {
    reset_file_engine();
  } catch (const ProgramEnd&) {
    platform::dos_close_all();
    open_files().reset();
    try {
      reset_file_engine();
    } catch (const ProgramEnd&) {
    }
  }
  platform::dos_close_all();
  open_files().reset();
  error_state().reset();
}

// A step bound no honest walk of the file can reach: every slot of the data file, or every entry
// the key file's nodes could hold, several times over.
size_t walk_limit(const FileSet& s, size_t piece) {
  const size_t bytes = s[piece] ? s[piece]->size() : 0;
  if (piece == kDat) return bytes / record_length(CARDS2_DECLARATION) + 8;
  return (bytes / 512 + 1) * 128 + 8;
}

using Step = void (*)(DeclaredFile&);

// Steps until the statement posts (EOF or BOF); a walk that keeps reading records is endless.
void walk(Step step, size_t limit, const char* what) {
  size_t steps = 0;
  for (step(CARDS2); error_code() == 0; step(CARDS2))
    if (++steps > limit) finding(std::string("endless walk: ") + what);
}

// From the start: the whole order forwards, back again from its end, and backwards.
void walk_order(const std::function<void()>& start, size_t limit, const char* what) {
  start();
  walk(next, limit, what);
  walk(previous, limit, what);  // back from the end: EOF lets PREVIOUS read the last again
  start();
  walk(previous, limit, what);
}

// From a position: a few steps both ways and skips of every size, over both ends.
void step_around(const std::function<void()>& start) {
  start();
  for (int i = 0; i < 3; ++i) next(CARDS2);
  start();
  for (int i = 0; i < 3; ++i) previous(CARDS2);
  for (const int32_t n : {1, 2, -1, 5, -7, INT32_MAX, INT32_MIN + 1}) {
    start();
    skip(CARDS2, n);
    next(CARDS2);
    skip(CARDS2, -n);
    previous(CARDS2);
  }
}

void walk_everything(const FileSet& s) {
  (void)records(CARDS2);
  (void)eof(CARDS2);
  (void)bof(CARDS2);
  const size_t dat_limit = walk_limit(s, kDat);
  walk_order([] { set(CARDS2); }, dat_limit, "physical order");
  step_around([] { set(CARDS2); });
  for (const int32_t n : {0, 1, 2, 3, -1, 7, 40, INT32_MAX}) step_around([n] { set(CARDS2, n); });
  for (size_t k = 0; k < 3; ++k) {
    const KeyRef key = key_of(CARDS2, k);
    const size_t limit = walk_limit(s, kK01 + k);
    walk_order([key] { set(key); }, limit, "key order");
    step_around([key] { set(key); });
    for (const int32_t n : {1, 2, 12, -3, 40, INT32_MAX}) step_around([key, n] { set(key, n); });
    for (const int32_t n : {-1, 0, 1, 2, 11, 12, 23, 30, 40}) get(key, n);
    get(key, INT32_MAX);
    (void)pointer(key);
  }
  // Searches by the value of the record last read, and of a blank buffer.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) CARDS2.clear();
    for (size_t k = 0; k < 3; ++k) {
      const KeyRef key = key_of(CARDS2, k);
      get(CARDS2, key);
      set(CARDS2, key);
      next(CARDS2);
      set(key, key_of(CARDS2, (k + 1) % 3));
      previous(CARDS2);
      set(key, key, 3u);
      next(CARDS2);
    }
  }
  for (int32_t n = -1; n < 64; n += 3) get(CARDS2, n);
  get(CARDS2, INT32_MAX);
  (void)pointer(CARDS2);
}

void mutate() {
  CARDS2.clear();
  CARDS2.record.set(CAR_LASTNAME, Value::of_text("Fuzz"));
  CARDS2.record.set(CAR_FIRSTNAME, Value::of_text("Added"));
  CARDS2.memo.set(CAR_NOTES, Value::of_text("a note written over a fuzzed memo file"), 1);
  add(CARDS2);
  for (const int32_t n : {1, 2, 5}) {
    get(CARDS2, n);
    if (error_code() != 0) continue;
    CARDS2.record.set(CAR_LASTNAME, Value::of_text("Changed"));
    CARDS2.memo.set(CAR_NOTES, Value::of_text(n == 2 ? "" : "a longer note that fills the memo past one block"), 3);
    put(CARDS2);
    get(CARDS2, n + 1);
    if (error_code() == 0) erase(CARDS2);
  }
  set(key_of(CARDS2, 0));
  next(CARDS2);
  if (error_code() == 0) erase(CARDS2);
}

// The header bytes a refused or read-only OPEN may still rewrite: a whole-file lock or a pending
// marker left behind by a station that stopped is broken by OPEN at once (the attribute word and
// the marker are written back).
bool header_lock_left(const FileSet& s) {
  if (!s[kDat] || s[kDat]->size() < kFileHeaderSize) return false;
  const uint8_t* h = s[kDat]->data();
  return (get_u16(h + header_at::attributes) & file_attr::kLocked) || get_u32(h + header_at::pending_marker) != 0;
}

// Where two sets differ first, for the report of a finding.
std::string first_difference(const FileSet& a, const FileSet& b) {
  for (size_t i = 0; i < kPieces; ++i) {
    if (a[i].has_value() != b[i].has_value()) return std::string(kPieceNames[i]) + (a[i] ? " removed" : " made");
    if (!a[i]) continue;
    if (a[i]->size() != b[i]->size())
      return std::string(kPieceNames[i]) + " size " + std::to_string(a[i]->size()) + " -> " + std::to_string(b[i]->size());
    for (size_t at = 0; at < a[i]->size(); ++at)
      if ((*a[i])[at] != (*b[i])[at])
        return std::string(kPieceNames[i]) + " byte " + std::to_string(at) + ": " + std::to_string((*a[i])[at]) +
               " -> " + std::to_string((*b[i])[at]);
  }
  return "no difference";
}

// The set with the header bytes an allowed rewrite may touch blanked out. OPEN writes the header
// back with the declared create bit; it also breaks at once a whole-file lock or a pending marker
// that a stopped station left, rewriting the header from its control block (which gives a plain
// file's checksum field 0) even when a later check refuses the file.
FileSet masked(FileSet s, bool whole_header) {
  if (s[kDat] && s[kDat]->size() >= kFileHeaderSize) {
    std::vector<uint8_t>& h = *s[kDat];
    if (whole_header) {
      std::fill(h.begin(), h.begin() + kFileHeaderSize, 0);
    } else {
      h[header_at::attributes] = h[header_at::attributes + 1] = 0;
      h[header_at::checksum] = h[header_at::checksum + 1] = 0;
    }
  }
  return s;
}

}  // namespace

void enter_workspace() {
  if (!g_dir.empty()) return;
  // Every component of the path must be a valid DOS name: eight characters at most.
  std::string templ = "/tmp/VF" + std::string("XXXXXX");
  if (!mkdtemp(templ.data())) finding("cannot make the workspace");
  g_dir = templ;
  g_data_path = g_dir + "/CARDS2.DAT";
  g_declaration.name = g_data_path;
  g_cards = new DeclaredFile(g_declaration);
  set_halt_handler([](std::string_view where, int number) {
    g_halt_where = where;
    g_halt_number = number;
    end_program(255);
  });
  static platform::LocalTime t{2024, 5, 17, 13, 45, 12, 34};
  platform::set_fixed_time(&t);
  stale_timeout(std::nullopt);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
}

void write_set(const FileSet& set) {
  remove_strays();
  for (size_t i = 0; i < kPieces; ++i) {
    if (!set[i]) continue;
    std::ofstream out(piece_path(i), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(set[i]->data()), static_cast<std::streamsize>(set[i]->size()));
  }
}

FileSet read_set() {
  FileSet s;
  for (size_t i = 0; i < kPieces; ++i) {
    std::ifstream in(piece_path(i), std::ios::binary | std::ios::ate);
    if (!in) continue;
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    s[i] = std::move(bytes);
  }
  return s;
}

void remove_set() { remove_strays(); }

FileSet make_valid_set(int cards, int delete_every) {
  enter_workspace();
  remove_strays();
  teardown();
  static const char* const kLast[] = {"Aaron", "mays", "Ruth", "MANTLE", "Koufax", "Clemente", "gehrig"};
  static const char* const kCompany[] = {"TOPPS", "FLEER", "DONRUSS", "upper deck"};
  try {
    CARDS2.clear();
    if (create(CARDS2) != 0) finding("CREATE of the base set failed");
    for (int i = 0; i < cards; ++i) {
      CARDS2.clear();
      CARDS2.record.set(CAR_LASTNAME, Value::of_text(kLast[i % 7]));
      CARDS2.record.set(CAR_FIRSTNAME, Value::of_text(i % 5 == 4 ? "" : "First"));
      CARDS2.record.set(CAR_COMPANY, Value::of_text(kCompany[i % 4]));
      CARDS2.record.set(CAR_YEAR, Value::of_long(1950 + (i * 7) % 45));
      CARDS2.record.set(CAR_VALUE, Value::of_real(i * 1.25));
      if (i % 3 != 0) CARDS2.memo.set(CAR_NOTES, Value::of_text("notes on the card, line one of four"), 0);
      if (i % 3 == 2) CARDS2.memo.set(CAR_NOTES, Value::of_text("a last line that takes a second block"), 3);
      add(CARDS2);
      if (error_code() != 0) finding("ADD of the base set failed");
    }
    if (delete_every > 0)
      for (int n = delete_every; n <= cards; n += delete_every) {
        get(CARDS2, n);
        erase(CARDS2);
      }
    close(CARDS2);
  } catch (const ProgramEnd&) {
    finding("the base set halted");
  }
  FileSet s = read_set();
  teardown();
  remove_strays();
  return s;
}

void exercise(const Plan& plan) {
  FileSet before = read_set();
  if (plan.share && header_lock_left(before)) {
    // SHARE waits for a whole-file lock or a pending marker until the stale time-out or the
    // user's Ctrl-Break, as stations must: the input gets neither, so that no round sleeps.
    std::vector<uint8_t>& h = *before[kDat];
    h[header_at::attributes] = static_cast<uint8_t>(h[header_at::attributes] & ~file_attr::kLocked);
    for (size_t at = header_at::pending_marker; at < header_at::pending_marker + 4; ++at) h[at] = 0;
    write_set(before);
  }
  error_state().reset();
  CARDS2.clear();
  bool opened = false, refused = false;
  g_halt_number = 0;
  g_halt_where.clear();
  int posted = 0;
  try {
    const int e = plan.share ? share(CARDS2) : open(CARDS2);
    opened = e == 0 && is_open(CARDS2);
    refused = !opened;
    posted = error_code();
    if (opened) {
      walk_everything(before);
      if (plan.mutate) mutate();
      close(CARDS2);
    }
  } catch (const ProgramEnd&) {
    refused = refused || !opened;
  }
  teardown();
  const bool rewrite = !opened || !plan.mutate;
  if (rewrite) {
    // Nothing but the allowed header rewrite may reach the disk: the open was refused, or the
    // round only read.
    FileSet after = read_set(), was = before;
    if (header_lock_left(before) || opened) {
      after = masked(after, header_lock_left(before));
      was = masked(was, header_lock_left(before));
    }
    if (was != after)
      finding(std::string(refused ? "a refused open wrote to the file set: " : "a reading round wrote to the file set: ") +
              first_difference(was, after) + " (open gave " + std::to_string(posted) + ", halt " +
              std::to_string(g_halt_number) + " at " + g_halt_where + ")");
  }
  if (plan.check) {
    const FileSet ahead = read_set();
    try {
      (void)check_file_set(g_data_path, CARDS2_DECLARATION);
    } catch (const ProgramEnd&) {
      finding("the file set check halted");
    }
    const FileSet after = read_set();
    if (ahead != after)
      finding("the file set check wrote to the file set: " + first_difference(ahead, after));
  }
  remove_strays();
}

FileSet split_input(std::span<const uint8_t> in, Plan& plan) {
  Reader r{in};
  const uint8_t flags = r.u8();
  plan.share = flags & 1;
  plan.mutate = flags & 2;
  FileSet s;
  for (size_t i = 0; i < kPieces; ++i) {
    const uint16_t n = r.u16();
    if (n != kAbsent) s[i] = r.take(n);
  }
  return s;
}

std::vector<uint8_t> join_input(const FileSet& set, const Plan& plan) {
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>((plan.share ? 1 : 0) | (plan.mutate ? 2 : 0)));
  for (const auto& p : set) {
    append_u16(out, p ? static_cast<uint16_t>(p->size()) : kAbsent);
    if (p) out.insert(out.end(), p->begin(), p->end());
  }
  return out;
}

}  // namespace vd::fuzz
