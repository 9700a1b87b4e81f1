// What the engine keeps in memory to go faster must never show: the key node cache against a
// plain map of nodes, a shared file's cached nodes after another station (a real process)
// changed the trees, the deferred commit leaving the same bytes as committing every statement,
// and a station killed while its commits were deferred.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "runtime/files/file_io.h"
#include "runtime/files/key_file.h"
#include "runtime/files/key_node_cache.h"
#include "runtime/files/read_window.h"
#include "sharing_fixture.h"

namespace vd {
namespace {

using namespace vd::app;
using testing_files::Line;
using testing_files::Station;
using testing_files::last_halt;
using testing_files::read_bytes;
using testing_files::write_bytes;

std::array<uint8_t, kKeyNodeSize> node_bytes(uint32_t n, uint32_t version) {
  std::array<uint8_t, kKeyNodeSize> b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(n * 31 + version * 7 + i);
  return b;
}

// Random holds, dirty and clean, over more nodes than the cache has slots: whatever it serves is
// the latest, whatever it gives back dirty reaches the "file", and after flush the file has
// every node's latest bytes.
TEST(KeyNodeCache, ServesTheLatestBytesAndWritesEveryDirtyNodeOnce) {
  for (size_t capacity : {4u, 16u, 100u}) {
    KeyNodeCache cache(capacity);
    std::map<uint32_t, std::array<uint8_t, kKeyNodeSize>> file, latest;
    size_t writes = 0;
    const KeyNodeCache::Writer write = [&](uint32_t n, const uint8_t* b, size_t count) {
      ASSERT_LE(count, KeyNodeCache::kLongestRun);
      for (size_t i = 0; i < count; ++i) std::copy_n(b + i * kKeyNodeSize, kKeyNodeSize, file[n + i].begin());
      ++writes;
    };
    std::mt19937 random(7);
    for (uint32_t step = 0; step < 5000; ++step) {
      const uint32_t n = 1 + random() % 60;
      if (const uint8_t* held = cache.find(n)) {
        ASSERT_TRUE(std::equal(held, held + kKeyNodeSize, latest.at(n).begin())) << capacity << " " << n;
      }
      if (random() % 3 == 0) {
        latest[n] = node_bytes(n, step);
        cache.hold(n, latest[n].data(), true, write);
      } else if (file.count(n) && !cache.find(n)) {
        cache.hold(n, file[n].data(), false, write);  // a read from the file
      }
      ASSERT_LE(cache.size(), capacity);
    }
    cache.flush(write);
    EXPECT_FALSE(cache.has_dirty());
    for (const auto& [n, bytes] : latest) EXPECT_EQ(file.at(n), bytes) << capacity << " node " << n;
    const size_t before = writes;
    cache.flush(write);
    EXPECT_EQ(writes, before) << "a second flush writes nothing";
  }
}

TEST(ReadWindow, ShowsItsOwnWritesAndReadsAheadOnlyOnwards) {
  char name[] = "/tmp/vd_window_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> bytes(200000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  int handle = -1;
  ASSERT_EQ(platform::dos_open(name, 0x22, handle), 0);
  ReadWindow w;
  w.enable(true);
  uint8_t got[100];
  for (uint64_t at = 1000; at < 150000; at += 100) {  // a walk: the window serves it
    ASSERT_EQ(w.read(handle, at, got, 100), 100u);
    ASSERT_TRUE(std::equal(got, got + 100, bytes.begin() + static_cast<long>(at))) << at;
    if (at == 5000) {  // this station writes inside the window
      const uint8_t changed[3] = {1, 2, 3};
      size_t done = 0;
      platform::dos_write_at(handle, 5150, changed, 3, done);
      w.wrote(5150, changed, 3);
      std::copy_n(changed, 3, bytes.begin() + 5150);
    }
  }
  EXPECT_EQ(w.read(handle, 199950, got, 100), 50u) << "short only at the end of the file";
  EXPECT_EQ(w.size(handle), bytes.size());
  // Pieces start on the page that holds the read; whatever the piece holds, reads and views give
  // the file's bytes: reaching past the piece, up to the end of the file, and past it.
  struct Step {
    uint64_t at;
    size_t count, expected;
  };
  w.reset();
  std::vector<uint8_t> scratch;
  for (const bool by_view : {false, true}) {
    for (const Step s : {Step{130001, 100, 100}, Step{130101, 100, 100}, Step{130250, 66000, 66000},
                         Step{196200, 100, 100}, Step{196300, 3000, 3000}, Step{199300, 900, 700},
                         Step{200000, 10, 0}, Step{200100, 10, 0}}) {
      SCOPED_TRACE(s.at);
      std::vector<uint8_t> out(s.count, 0xEE);
      size_t n = 0;
      if (by_view) {
        const uint8_t* p = w.view(handle, s.at, s.count, scratch, n);
        std::copy_n(p, n, out.begin());
      } else {
        n = w.read(handle, s.at, out.data(), s.count);
      }
      ASSERT_EQ(n, s.expected);
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(n), bytes.begin() + static_cast<long>(s.at)));
    }
  }
  platform::dos_close(handle);
  ::close(fd);
  std::filesystem::remove(name);
}

// A scan through a file of 1 MiB in reads of a few hundred bytes, with this station's writes
// landing behind the scan, inside the window and in the pieces read ahead of it, and the window
// reset now and then: every read gives the file's bytes, with pieces read ahead and without.
TEST(ReadWindow, AScanReadAheadGivesTheFilesBytesThroughItsOwnWrites) {
  char name[] = "/tmp/vd_window_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(1 << 20);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  int handle = -1;
  ASSERT_EQ(platform::dos_open(name, 0x22, handle), 0);
  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "read ahead" : "not read ahead");
    set_read_ahead_threads(threads);
    ReadWindow w;
    w.enable(true);
    std::vector<uint8_t> scratch;
    uint64_t at = 0;
    for (int step = 0; at < bytes.size(); ++step) {
      const size_t count = std::min<size_t>(1 + random() % 400, bytes.size() - at);
      size_t got = 0;
      const uint8_t* p = w.view(handle, at, count, scratch, got);
      ASSERT_EQ(got, count) << at;
      ASSERT_TRUE(std::equal(p, p + count, bytes.begin() + static_cast<long>(at))) << at;
      at += count + (step % 50 == 0 ? random() % 2000 : 0);  // now and then a few slots skipped
      if (step % 7 == 0) {  // a write somewhere from 64 KiB behind to 192 KiB ahead
        const uint64_t to = std::min<uint64_t>(bytes.size() - 64, at + random() % (256 << 10) - std::min<uint64_t>(at, 64 << 10));
        uint8_t changed[64];
        for (uint8_t& b : changed) b = static_cast<uint8_t>(random());
        size_t done = 0;
        ASSERT_EQ(platform::dos_write_at(handle, to, changed, sizeof changed, done), 0);
        w.wrote(to, changed, sizeof changed);
        std::copy_n(changed, sizeof changed, bytes.begin() + static_cast<long>(to));
      }
      if (step % 997 == 0) w.reset();
    }
    w.enable(false);
  }
  set_read_ahead_threads(true);
  platform::dos_close(handle);
  ::close(fd);
  std::filesystem::remove(name);
}

class EngineSpeed : public testing_files::SharingTest {
 protected:
  // A set's files, and the record numbers of each key's entries in key order.
  struct SetBytes {
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::vector<uint32_t>> entries;
  };
  static std::vector<std::string> walk_names() {
    std::vector<std::string> names;
    set(key_of(CARDS2, CAR_NAME_KEY));
    for (next(CARDS2); error_code() == 0; next(CARDS2)) names.push_back(card_name());
    return names;
  }
  static std::string name_of(int i) {
    std::string s = "N";
    for (int k = 0; k < 4; ++k) s += static_cast<char>('A' + (i * 7 + k * 3) % 26);
    return s + std::to_string(i);
  }
};

// A shared file keeps the key nodes it read; another station's adds and deletes split and empty
// nodes behind its back. The first station's walks and GETs must see the trees as they now are;
// a PUT of a value alone (no new change stamp) must be read from the file all the same.
TEST_F(EngineSpeed, ASharedFilesCachedNodesFollowAnotherStationsChanges) {
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(add_card(name_of(i)), 0);
    expected.push_back(name_of(i));
  }
  close_all();
  Station other([&](Line& line) {
    share(CARDS2);
    for (std::string command = line.receive(); !command.empty() && command != "end"; command = line.receive()) {
      if (command == "add") {
        for (int i = 40; i < 400; ++i) add_card(name_of(i));
      } else if (command == "delete") {
        for (int i = 0; i < 400; i += 3) {
          get_card(name_of(i));
          erase(CARDS2);
        }
      } else if (command == "value") {
        get_card(name_of(1));
        CARDS2.record.set(CAR_VALUE, Value::of_real(77.5));
        put(CARDS2);
      }
      line.send(std::to_string(error_code()));
    }
    close(CARDS2);
  });
  ASSERT_EQ(share(CARDS2), 0);
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(walk_names(), expected);
  ASSERT_EQ(get_card(name_of(5)), 0);

  other.send("add");
  ASSERT_EQ(other.receive(), "0");
  for (int i = 40; i < 400; ++i) expected.push_back(name_of(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(walk_names(), expected);
  EXPECT_EQ(get_card(name_of(399)), 0);

  other.send("delete");
  ASSERT_EQ(other.receive(), "0");
  expected.clear();
  for (int i = 0; i < 400; ++i)
    if (i % 3 != 0) expected.push_back(name_of(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(walk_names(), expected);
  EXPECT_EQ(get_card(name_of(3)), 35) << "deleted by the other station";

  ASSERT_EQ(get_card(name_of(1)), 0);
  other.send("value");
  ASSERT_EQ(other.receive(), "0");
  ASSERT_EQ(get_card(name_of(1)), 0);
  EXPECT_EQ(to_real(CARDS2.record.value(CAR_VALUE)), 77.5);
  other.send("end");
  EXPECT_EQ(other.finish(), 0);
  close(CARDS2);
}

// The same statements with the commit deferred (and the key writes of the file opened
// exclusively held in memory until the end) leave every file byte for byte as committing each
// statement does. A shared file's writing pass makes its ADDs' key inserts in key order, so its
// key files may hold the same entries in other nodes: its data and memo files are the same bytes,
// its keys the same entries in the same order, and the set is whole.
TEST_F(EngineSpeed, TheDeferredCommitLeavesTheSameBytes) {
  platform::LocalTime t{2024, 5, 17, 13, 45, 12, 34};
  auto run = [&](bool deferred, bool shared) {
    reset_file_engine();
    platform::set_fixed_time(&t);
    for (const char* f : {"CARDS2.DAT", "CARDS2.MEM", "CARDS2.K01", "CARDS2.K02", "CARDS2.K03"})
      std::filesystem::remove(path(f));
    EXPECT_EQ(create(CARDS2), 0);
    close(CARDS2);
    EXPECT_EQ(shared ? share(CARDS2) : vd::open(CARDS2), 0);
    defer_commits(deferred);
    for (int i = 0; i < 700; ++i) {  // records and memos past the pieces held back at a time
      fill_card(name_of(i * 17 % 700), "F", 1950 + i % 40);
      CARDS2.memo.set(CAR_NOTES, Value::of_text(i % 2 ? "note" : ""), 0);
      add(CARDS2);
      // The card just added is found by its name at once, however its key takes the insert;
      // and a commit on the way ends the keys' threads, which the next ADD starts again.
      if (i % 97 == 0) {
        EXPECT_EQ(get_card(name_of(i * 17 % 700), "F", 1950 + i % 40), 0) << i;
        EXPECT_EQ(records(CARDS2), i + 1);
      }
      if (i == 350) commit_deferred();
    }
    for (int i = 0; i < 700; i += 4) {
      get(CARDS2, i + 1);
      if (i % 8) {
        CARDS2.record.set(CAR_LASTNAME, Value::of_text("Z" + name_of(i)));
        put(CARDS2);
      } else {
        erase(CARDS2);
      }
    }
    EXPECT_EQ(error_code(), 0);
    defer_commits(false);
    close(CARDS2);
    SetBytes result;
    for (const char* f : {"CARDS2.DAT", "CARDS2.MEM", "CARDS2.K01", "CARDS2.K02", "CARDS2.K03"})
      result.files.push_back(testing_files::read_bytes(path(f)));
    EXPECT_EQ(check_file_set(path("CARDS2.DAT"), CARDS2_DECLARATION), std::vector<std::string>{});
    EXPECT_EQ(vd::open(CARDS2), 0);
    for (int k : {CAR_NAME_KEY, CAR_YEAR_KEY, CAR_COMPANY_KEY}) {
      result.entries.emplace_back();
      set(key_of(CARDS2, k));
      for (next(CARDS2); error_code() == 0; next(CARDS2)) result.entries.back().push_back(pointer(CARDS2));
    }
    close(CARDS2);
    return result;
  };
  // The data and memo files byte for byte, and the keys' entries; the key files byte for byte too
  // unless a shared file's writing pass gathered its inserts.
  auto same = [](const SetBytes& a, const SetBytes& b, bool key_bytes) {
    EXPECT_EQ(a.entries, b.entries);
    for (size_t i = 0; i < a.files.size(); ++i)
      if (i < 2 || key_bytes) {
        EXPECT_EQ(a.files[i], b.files[i]) << "file " << i;
      }
  };
  const auto plain = run(false, false);
  same(run(true, false), plain, true);
  same(run(true, true), plain, false);
  same(run(false, true), plain, true);
  // With a cache of a few nodes, nodes are given back all the time: under the deferred commit
  // they go to the file from the write queue while the statements read them again.
  struct SmallCache {
    SmallCache() { set_key_cache_nodes(8); }
    ~SmallCache() { set_key_cache_nodes(6144); }
  } small;
  same(run(true, false), plain, true);
  same(run(false, false), plain, true);
  same(run(true, true), plain, false);
}

// A walk in key order with its records read ahead, mixed with changes of cards it has read ahead
// (GET and PUT of any card, DELETE, ADD): what every statement gives, and the files after it,
// are what they are with nothing read ahead.
TEST_F(EngineSpeed, AWalkReadAheadSeesEveryChangeOfTheCardsAhead) {
  // More records and memo blocks than a piece of the window holds, so that the walk's reads land
  // outside it.
  std::mt19937 cards(11);
  for (int i = 0; i < 2500; ++i) {
    fill_card(name_of(static_cast<int>(cards() % 5000)), "F", 1950 + i % 40);
    CARDS2.memo.set(CAR_NOTES, Value::of_text("note " + std::to_string(i)), 0);
    if (i % 3 == 0) CARDS2.memo.set(CAR_NOTES, Value::of_text("the last line"), 3);
    ASSERT_EQ((add(CARDS2), error_code()), 0);
  }
  // The cards in name order: a change aims at a card a little ahead of the walk.
  std::vector<uint32_t> order;
  std::map<uint32_t, size_t> place;
  set(key_of(CARDS2, CAR_NAME_KEY));
  for (next(CARDS2); error_code() == 0; next(CARDS2)) {
    place[pointer(CARDS2)] = order.size();
    order.push_back(pointer(CARDS2));
  }
  close_all();
  const char* names[] = {"CARDS2.DAT", "CARDS2.MEM", "CARDS2.K01", "CARDS2.K02", "CARDS2.K03"};
  std::vector<std::vector<uint8_t>> start;
  for (const char* f : names) start.push_back(read_bytes(path(f)));
  auto run = [&](bool ahead) {
    for (size_t i = 0; i < start.size(); ++i) write_bytes(path(names[i]), start[i]);
    set_read_ahead_threads(ahead);
    std::vector<std::string> seen;
    EXPECT_EQ(vd::open(CARDS2), 0);
    std::mt19937 r(5);
    set(key_of(CARDS2, CAR_NAME_KEY));
    for (int step = 0; step < 1500; ++step) {
      const unsigned what = r() % 16;
      if (what == 0) {  // a card a few ahead of the walk's (one it has read ahead) changed
        const auto here = place.find(pointer(CARDS2));
        const size_t at = here == place.end() ? r() % order.size() : here->second + 2 + r() % 12;
        get(CARDS2, static_cast<int32_t>(order[at % order.size()]));
        if (error_code() == 0) {
          CARDS2.memo.set(CAR_NOTES, Value::of_text("changed at " + std::to_string(step)), 0);
          CARDS2.record.set(CAR_YEAR, Value::of_long(2000 + step % 20));
          put(CARDS2);
        }
      } else if (what == 1) {
        erase(CARDS2);
      } else if (what == 2) {
        fill_card(name_of(static_cast<int>(r() % 1000)), "G", 1990);
        CARDS2.memo.set(CAR_NOTES, Value::of_text("added at " + std::to_string(step)), 0);
        add(CARDS2);
      } else {
        next(CARDS2);
        // Time for the lanes to read what was asked: the walk then takes it from them.
        if (step % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (error_code() != 0) {
          seen.push_back("end " + std::to_string(error_code()));
          set(key_of(CARDS2, CAR_NAME_KEY));
          continue;
        }
      }
      seen.push_back(std::to_string(what < 3 ? what : 3) + " " + std::to_string(error_code()) + " " +
                     std::to_string(pointer(CARDS2)) + " " + card_name() + " " +
                     clip(CARDS2.memo.value(CAR_NOTES, 0).bytes()) + " " + clip(CARDS2.memo.value(CAR_NOTES, 3).bytes()));
    }
    close(CARDS2);
    for (const char* f : names) seen.push_back(std::to_string(std::hash<std::string>{}(
        std::string(reinterpret_cast<const char*>(read_bytes(path(f)).data()), read_bytes(path(f)).size()))));
    set_read_ahead_threads(true);
    return seen;
  };
  const std::vector<std::string> plain = run(false), ahead = run(true);
  ASSERT_EQ(plain.size(), ahead.size());
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(ahead[i], plain[i]) << "step " << i;
}

// A key whose nodes cannot be read stops the program on the program's own thread, with the
// message and number ADD itself gives, whether the insert went to the key's thread (the halt
// then comes at the next use of the key, here the commit) or was done by ADD.
TEST_F(EngineSpeed, AnInsertThatFailsOnAKeysThreadHaltsOnTheProgramsThread) {
  for (int i = 0; i < 60; ++i) ASSERT_EQ(add_card(name_of(i)), 0);
  close_all();
  // Every node of every key but the root claims more entries than a node holds.
  std::vector<std::vector<uint8_t>> damaged;
  for (const char* k : {"CARDS2.K01", "CARDS2.K02", "CARDS2.K03"}) {
    std::vector<uint8_t> b = read_bytes(path(k));
    const uint32_t root = get_u32(b.data());
    for (size_t n = 1; n * kKeyNodeSize < b.size(); ++n)
      if (n != root) b[n * kKeyNodeSize] = 0xFF;
    damaged.push_back(b);
  }
  const std::vector<uint8_t> data = read_bytes(path("CARDS2.DAT")), memo = read_bytes(path("CARDS2.MEM"));
  struct Seen {
    std::string where;
    int number = 0;
    bool programs_thread = false;
    bool operator==(const Seen&) const = default;
  };
  const std::thread::id program = std::this_thread::get_id();
  auto run = [&](bool lanes) {
    write_bytes(path("CARDS2.DAT"), data);
    write_bytes(path("CARDS2.MEM"), memo);
    for (int k = 0; k < 3; ++k) write_bytes(path("CARDS2.K0" + std::to_string(k + 1)), damaged[k]);
    set_key_insert_lanes(lanes);
    Seen seen;
    int halts = 0;
    set_halt_handler([&](std::string_view where, int number) {
      if (halts++ == 0) seen = {std::string(where), number, std::this_thread::get_id() == program};
      end_program(255);
    });
    EXPECT_EQ(vd::open(CARDS2), 0);
    defer_commits(true);
    try {
      add_card("NEWCOMER");
      defer_commits(false);
    } catch (const ProgramEnd&) {
    }
    set_commits_deferred(false);
    // Each key reports its own failure once; the others come out as the files close.
    for (int closing = 0; closing < 4; ++closing) try {
        reset_file_engine();
        break;
      } catch (const ProgramEnd&) {
      }
    set_key_insert_lanes(true);
    return seen;
  };
  const Seen at_once = run(false), handed_over = run(true);
  EXPECT_EQ(at_once.number, err::kInvalidKeyFile);
  EXPECT_NE(at_once.where.find("ERROR IN GETNODE"), std::string::npos) << at_once.where;
  EXPECT_NE(at_once.where.find("CARDS2.K01"), std::string::npos) << at_once.where;
  EXPECT_TRUE(at_once.programs_thread);
  EXPECT_EQ(handed_over, at_once);
  // A clean set again for the check at the end of every test.
  set_halt_handler([](std::string_view where, int number) {
    last_halt() = {std::string(where), number};
    end_program(255);
  });
  for (const char* f : {"CARDS2.DAT", "CARDS2.MEM", "CARDS2.K01", "CARDS2.K02", "CARDS2.K03"})
    std::filesystem::remove(path(f));
  ASSERT_EQ(create(CARDS2), 0);
  close(CARDS2);
}

// A station adds cards with its commit deferred and is killed before it commits: the cards
// committed before are all there, the file set check reports the keys that lag behind, and
// BUILD repairs them (TearDown checks the set is clean).
TEST_F(EngineSpeed, AStationKilledWhileDeferringLosesNoCommittedCard) {
  for (int i = 0; i < 30; ++i) ASSERT_EQ(add_card(name_of(i)), 0);
  close_all();
  Station adder([&](Line& line) {
    set_key_cache_nodes(8);  // nodes on their way to the file when the station is killed
    vd::open(CARDS2);
    defer_commits(true);
    for (int i = 30; i < 1330; ++i) add_card(name_of(i));  // more than one held-back piece
    line.send("added");
    kill(getpid(), SIGKILL);
  });
  ASSERT_EQ(adder.receive(), "added");
  EXPECT_EQ(adder.finish(), -1) << "killed";
  // The keys lag behind the records the station wrote out before it was killed.
  EXPECT_FALSE(check_file_set(path("CARDS2.DAT"), CARDS2_DECLARATION).empty());
  ASSERT_EQ(vd::open(CARDS2), 0);
  for (int i = 0; i < 30; ++i) {
    get(CARDS2, i + 1);
    ASSERT_EQ(error_code(), 0) << i;
    EXPECT_EQ(card_name(), name_of(i));
  }
  build(CARDS2);
  EXPECT_EQ(error_code(), 0);
  EXPECT_GE(records(CARDS2), 30);
  close(CARDS2);
  EXPECT_EQ(check_file_set(path("CARDS2.DAT"), CARDS2_DECLARATION), std::vector<std::string>{});
}

}  // namespace
}  // namespace vd
