// Several stations on one card file set: walks that follow another station's changes, holds that
// make holding reads wait, time limits, stale holds and stale header locks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "runtime/core/stop.h"
#include "sharing_fixture.h"

namespace vd {
namespace {

using namespace vd::app;
using testing_files::Line;
using testing_files::seconds_since;
using testing_files::Station;
using Clock = std::chrono::steady_clock;

class Stations : public testing_files::SharingTest {
 protected:
  // A station that shares the card file and holds the card of that name, then answers:
  // "release" (gives it up), "release-later" (after a fifth of a second), "try" (a holding GET with a
  // limit of 0 seconds, answered with its error code), "leave" (ends without releasing).
  static void holder(Line& line, const std::string& name) {
    share(CARDS2);
    hold(CARDS2);
    line.send(get_card(name) == 0 ? "held" : "not held " + std::to_string(error_code()));
    for (std::string command = line.receive(); !command.empty(); command = line.receive()) {
      if (command == "leave") _exit(0);
      if (command == "release-later") poll(nullptr, 0, 200);
      if (command == "release" || command == "release-later") {
        release(CARDS2);
        line.send("released " + std::to_string(error_code()));
      } else if (command == "try") {
        hold(CARDS2, 0);
        line.send(std::to_string(get_card(name)));
      }
    }
    close(CARDS2);
  }
};

TEST_F(Stations, AWalkFollowsAnotherStationsAddsAndDeletes) {
  for (const char* name : {"BAKER", "DAVIS", "FOX", "HILL"}) ASSERT_EQ(add_card(name), 0);
  close_all();
  Station walker([](Line& line) {
    share(CARDS2);
    set(key_of(CARDS2, CAR_NAME_KEY));
    for (std::string command = line.receive(); command == "next" || command == "previous"; command = line.receive()) {
      command == "next" ? next(CARDS2) : previous(CARDS2);
      line.send(error_code() ? std::to_string(error_code()) : card_name());
    }
    close(CARDS2);
  });
  ASSERT_EQ(share(CARDS2), 0);
  auto step = [&](const char* command) {
    walker.send(command);
    return walker.receive();
  };
  auto remove_card = [&](const std::string& last, const std::string& first = "") {
    ASSERT_EQ(get_card(last, first), 0) << last;
    erase(CARDS2);
    ASSERT_EQ(error_code(), 0) << last;
  };

  EXPECT_EQ(step("next"), "BAKER");
  ASSERT_EQ(add_card("ADAMS"), 0);  // before the walk's position
  ASSERT_EQ(add_card("CLARK"), 0);  // right after it
  EXPECT_EQ(step("next"), "CLARK");
  remove_card("CLARK");  // the walk's own entry is gone: the one after it is next
  EXPECT_EQ(step("next"), "DAVIS");
  ASSERT_EQ(add_card("DAVIS", "ZED"), 0);  // an equal last name after it
  EXPECT_EQ(step("next"), "DAVIS ZED");
  remove_card("FOX");
  remove_card("HILL");
  ASSERT_EQ(add_card("GRANT"), 0);
  EXPECT_EQ(step("next"), "GRANT");
  EXPECT_EQ(step("next"), "33");
  EXPECT_EQ(step("previous"), "GRANT");
  ASSERT_EQ(add_card("FAY"), 0);
  remove_card("DAVIS", "ZED");
  EXPECT_EQ(step("previous"), "FAY");
  EXPECT_EQ(step("previous"), "DAVIS");
  walker.send("end");
  EXPECT_EQ(walker.finish(), 0);
}

TEST_F(Stations, TwoWalkersAndAnAdderSeeEveryCardOnce) {
  // Cards A00, A02, ... are there; the adder puts A01, A03, ... in while both walkers walk.
  for (int i = 0; i < 40; i += 2) ASSERT_EQ(add_card("A" + std::to_string(100 + i)), 0);
  close_all();
  auto walk = [](Line& line) {
    share(CARDS2);
    set(key_of(CARDS2, CAR_NAME_KEY));
    for (std::string command = line.receive(); command == "next"; command = line.receive()) {
      next(CARDS2);
      line.send(error_code() ? std::to_string(error_code()) : card_name());
    }
    close(CARDS2);
  };
  Station first(walk), second(walk);
  Station adder([](Line& line) {
    share(CARDS2);
    for (std::string command = line.receive(); !command.empty() && command != "end"; command = line.receive())
      line.send(std::to_string(add_card(command)));
    close(CARDS2);
  });
  // Each walker reads one card, then the adder adds the card right after the one read and one
  // further on; the walkers must see each added card after their position exactly once.
  std::vector<std::string> seen[2];
  Station* walkers[2] = {&first, &second};
  for (int round = 0; round < 60; ++round) {
    for (int w = 0; w < 2; ++w) {
      walkers[w]->send("next");
      seen[w].push_back(walkers[w]->receive());
    }
    const int n = 101 + 2 * round;
    if (n < 140) {
      adder.send("A" + std::to_string(n));
      ASSERT_EQ(adder.receive(), "0");
    }
  }
  adder.send("end");
  for (Station* w : walkers) w->send("end");
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) expected.push_back("A" + std::to_string(100 + i));
  for (int w = 0; w < 2; ++w) {
    while (!seen[w].empty() && seen[w].back() == "33") seen[w].pop_back();
    EXPECT_EQ(seen[w], expected) << "walker " << w;
  }
  for (Station* s : {&first, &second, &adder}) EXPECT_EQ(s->finish(), 0);
}

TEST_F(Stations, AHoldingGetWaitsForAnotherStationsHold) {
  ASSERT_EQ(add_card("MAYS"), 0);
  close_all();
  Station other([](Line& line) { holder(line, "MAYS"); });
  ASSERT_EQ(other.receive(), "held");
  EXPECT_NE(status_on_disk(1) & 0x40, 0);
  ASSERT_EQ(share(CARDS2), 0);
  // A read that does not hold reads the held card at once.
  EXPECT_EQ(get_card("MAYS"), 0);
  const auto started = Clock::now();
  other.send("release-later");  // a fifth of a second after this line
  hold(CARDS2);
  EXPECT_EQ(get_card("MAYS"), 0);
  // Read when the hold was given up: not before, and at once after (the header wait's pause of
  // a second between looks would show here).
  EXPECT_GE(seconds_since(started), 0.18);
  EXPECT_LT(seconds_since(started), 0.9);
  EXPECT_EQ(other.receive(), "released 0");
  EXPECT_NE(status_on_disk(1) & 0x40, 0);  // now this station's hold
  other.send("try");
  EXPECT_EQ(other.receive(), "43");
  // PUT gives the hold up with the write.
  CARDS2.record.set(CAR_VALUE, Value::of_real(12));
  put(CARDS2);
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(status_on_disk(1) & 0x40, 0);
  other.send("leave");
  EXPECT_EQ(other.finish(), 0);
}

TEST_F(Stations, HoldTimeLimits) {
  ASSERT_EQ(add_card("MAYS"), 0);
  close_all();
  Station other([](Line& line) { holder(line, "MAYS"); });
  ASSERT_EQ(other.receive(), "held");
  ASSERT_EQ(share(CARDS2), 0);
  struct Case {
    int limit;
    double at_least, at_most;
  };
  for (const Case c : {Case{2, 1.8, 3.0}, Case{0, 0.0, 0.9}}) {
    const auto started = Clock::now();
    hold(CARDS2, c.limit);
    EXPECT_EQ(get_card("MAYS"), 43) << c.limit;
    const double waited = seconds_since(started);
    EXPECT_GE(waited, c.at_least) << c.limit;
    EXPECT_LE(waited, c.at_most) << c.limit;
    EXPECT_EQ(pointer(CARDS2), 0u);
    put(CARDS2);  // the failed read left no current record
    EXPECT_EQ(error_code(), 33);
  }
  EXPECT_NE(status_on_disk(1) & 0x40, 0);  // still the other station's
  other.send("release");
  EXPECT_EQ(other.receive(), "released 0");
  other.send("leave");
  EXPECT_EQ(other.finish(), 0);
}

TEST_F(Stations, AStaleHoldIsBrokenAfterTheStaleTimeOut) {
  ASSERT_EQ(add_card("MAYS"), 0);
  ASSERT_EQ(add_card("ROSE"), 0);
  close_all();
  {
    Station other([](Line& line) { holder(line, "MAYS"); });
    ASSERT_EQ(other.receive(), "held");
    other.send("leave");  // stops without releasing: the held bit stays on the disk
    EXPECT_EQ(other.finish(), 0);
  }
  EXPECT_NE(status_on_disk(1) & 0x40, 0);
  ASSERT_EQ(share(CARDS2), 0);
  stale_timeout(1);
  const auto started = Clock::now();
  hold(CARDS2);
  EXPECT_EQ(get_card("MAYS"), 0);
  EXPECT_GE(seconds_since(started), 0.9);
  EXPECT_LT(seconds_since(started), 3.0);  // broken once the time-out has passed, not later
  EXPECT_EQ(card_name(), "MAYS");
  EXPECT_NE(status_on_disk(1) & 0x40, 0);  // held again, by this station
  // The next read gives this station's hold up.
  EXPECT_EQ(get_card("ROSE"), 0);
  EXPECT_EQ(status_on_disk(1) & 0x40, 0);
}

TEST_F(Stations, ReleaseLeavesAnotherStationsHoldAlone) {
  ASSERT_EQ(add_card("MAYS"), 0);
  close_all();
  Station other([](Line& line) { holder(line, "MAYS"); });
  ASSERT_EQ(other.receive(), "held");
  ASSERT_EQ(share(CARDS2), 0);
  ASSERT_EQ(get_card("MAYS"), 0);
  release(CARDS2);
  EXPECT_EQ(error_code(), 0);
  EXPECT_NE(status_on_disk(1) & 0x40, 0);
  put(CARDS2);  // held elsewhere
  EXPECT_EQ(error_code(), 33);
  erase(CARDS2);
  EXPECT_EQ(error_code(), 33);
  other.send("leave");
  EXPECT_EQ(other.finish(), 0);
}

// The header of a station that stopped while it held the whole file (the locked bit) or ran a
// transaction (the pending marker), with no log left behind.
class StaleHeader : public Stations, public ::testing::WithParamInterface<int> {
 protected:
  void leave_header_held() {
    close_all();
    if (GetParam() == 0) set_header_word(2, attributes_on_disk() | 0x0001, 2);
    else set_header_word(71, 0x12345678, 4);
  }
  void expect_header_clear() {
    EXPECT_EQ(attributes_on_disk() & 0x0001, 0);
    EXPECT_EQ(pending_on_disk(), 0u);
  }
};

TEST_P(StaleHeader, OpenClearsItAtOnce) {
  ASSERT_EQ(add_card("MAYS"), 0);
  leave_header_held();
  stale_timeout(std::nullopt);
  const auto started = Clock::now();
  EXPECT_EQ(vd::open(CARDS2), 0);
  EXPECT_LT(seconds_since(started), 5.0);  // no wait: without a time-out one would never end
  expect_header_clear();
  EXPECT_EQ(records(CARDS2), 1);
}

TEST_P(StaleHeader, ShareClearsItAfterTheStaleTimeOut) {
  ASSERT_EQ(add_card("MAYS"), 0);
  leave_header_held();
  stale_timeout(1);
  const auto started = Clock::now();
  EXPECT_EQ(share(CARDS2), 0);
  // The header is looked at once a second: cleared at the first look after the time-out.
  EXPECT_GE(seconds_since(started), 0.9);
  EXPECT_LT(seconds_since(started), 3.5);
  expect_header_clear();
  EXPECT_EQ(get_card("MAYS"), 0);
}

TEST_P(StaleHeader, AStatementOnASharedFileWaitsToo) {
  ASSERT_EQ(add_card("MAYS"), 0);
  close_all();
  ASSERT_EQ(share(CARDS2), 0);
  // Another program takes the whole file while this station has it shared.
  std::vector<uint8_t> b = testing_files::read_bytes(path("CARDS2.DAT"));
  if (GetParam() == 0) b[2] |= 0x01;
  else b[71] = 1;
  {
    int h = -1;
    ASSERT_EQ(platform::dos_open(path("CARDS2.DAT"), 0x42, h), 0);
    size_t done = 0;
    uint64_t at = 0;
    platform::dos_seek(h, 0, platform::Origin::start, at);
    platform::dos_write(h, b.data(), 85, done);
    platform::dos_close(h);
  }
  stale_timeout(1);
  const auto started = Clock::now();
  EXPECT_EQ(records(CARDS2), 1);
  EXPECT_GE(seconds_since(started), 0.9);
  EXPECT_LT(seconds_since(started), 3.5);
  expect_header_clear();
}

TEST_P(StaleHeader, CtrlBreakDuringTheWaitShowsTheStopPrompt) {
  ASSERT_EQ(add_card("MAYS"), 0);
  leave_header_held();
  stale_timeout(std::nullopt);  // off: only the user ends the wait
  std::vector<std::string> prompts;
  // The prompt answers "go on"; meanwhile the other program gives the file back.
  set_stop_prompt([&](std::string_view text) {
    prompts.emplace_back(text);
    if (GetParam() == 0) set_header_word(2, attributes_on_disk() & ~0x0001, 2);
    else set_header_word(71, 0, 4);
  });
  error_state().break_flag = true;
  EXPECT_EQ(share(CARDS2), 0);
  set_stop_prompt(nullptr);
  EXPECT_EQ(prompts, std::vector<std::string>{"'Ctrl-Break'"});
}

INSTANTIATE_TEST_SUITE_P(LockedBitAndPendingMarker, StaleHeader, ::testing::Values(0, 1));

TEST_F(Stations, AReadOnlyFileTakesNoLocksAndKeepsHoldsOffTheDisk) {
  ASSERT_EQ(add_card("MAYS"), 0);
  close_all();
  // A station that cannot write the files: it runs without privileges and the files are
  // read-only for everyone.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
  Station reader([](Line& line) {
    if (setuid(65534) != 0) return line.send("no setuid");
    line.send(std::to_string(share(CARDS2)));
    hold(CARDS2);
    line.send(std::to_string(get_card("MAYS")));
    line.receive();
    close(CARDS2);
  });
  const std::string opened = reader.receive();
  if (opened == "no setuid") GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(opened, "67");
  EXPECT_EQ(reader.receive(), "0");
  EXPECT_EQ(status_on_disk(1) & 0x40, 0);  // the hold stays off the disk
  // Its header lock would block this station's statements; it takes none.
  ASSERT_EQ(share(CARDS2), 0);
  EXPECT_EQ(records(CARDS2), 1);
  hold(CARDS2, 0);
  EXPECT_EQ(get_card("MAYS"), 0);
  release(CARDS2);
  close(CARDS2);
  reader.send("end");
  EXPECT_EQ(reader.finish(), 0);
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace vd
