// Two stations on one card file set, each a real process with its own virtual console: the card
// form's write step against another station's change, deletion and hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "runtime/core/stop.h"

#include "tests/app/card_fixture.h"
#include "tests/runtime/files/sharing_fixture.h"

namespace vd::app {
namespace {

using testing_files::Line;
using testing_files::Station;

// Station B: the card table on a virtual console of its own. Whenever its program waits for a
// key it says "idle" and takes the next line from the test: keys to type ("ENTER", "CTRL-ENTER",
// "DEL", "CTRL-ESC", "ESC", "TYPE:text"), or file statements run there and then ("HOLD n": the
// card read and held and "held" said; then, at the line "release", given up and "released" said).
void station_b(Line& line) {
  platform::VirtualConsole con;
  platform::install_console(&con);
  reset_file_engine();
  call("G_OPENFILES");
  con.on_empty = [&line](platform::VirtualConsole& c) {
    line.send("idle");
    std::istringstream words(line.receive());
    std::string w;
    bool typed = false;
    while (words >> w) {
      typed = true;
      if (w == "ENTER") c.push_key(word::kEnter);
      else if (w == "CTRL-ENTER") c.push_key(word::kCtrlEnter, word::kCtrl);
      else if (w == "DEL") c.push_key(word::kDel);
      else if (w == "ESC") c.push_key(word::kEsc);
      else if (w == "CTRL-ESC") c.push_key(word::kEsc, word::kCtrl);
      else if (w.rfind("TYPE:", 0) == 0)
        for (char ch : w.substr(5)) c.push_key(static_cast<uint8_t>(ch == '_' ? ' ' : ch));
      else if (w == "HOLD") {
        int n = 0;
        words >> n;
        hold(CARDS2);
        get(CARDS2, n);
        line.send(error_code() == 0 ? "held" : "not held " + std::to_string(error_code()));
        const std::string then = line.receive();
        release(CARDS2);
        line.send(then == "release" && error_code() == 0 ? "released" : "not released " + then);
        typed = false;
      }
    }
    if (!typed) c.push_pause_ms(1);
  };
  call("CARD_TABLE");
  line.send("left");
}

class Stations : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The set made and closed again, so that station B opens it on its own.
    call("G_OPENFILES");
    add_card(card("Aaron", "Hank", "Topps", 1954, 10));
    add_card(card("Banks", "Ernie", "Topps", 1955, 20));
    reset_file_engine();
    b_ = std::make_unique<Station>(station_b);
    call("G_OPENFILES");
    con.on_empty = [this](platform::VirtualConsole& c) {
      if (step_ < script.size()) script[step_++](c);
      else c.push_key(word::kEsc, word::kCtrl);
      c.push_pause_ms(1);
    };
  }
  void TearDown() override {
    if (b_) {
      tell_b("CTRL-ESC");
      EXPECT_EQ(b_->receive(), "left");
      EXPECT_EQ(b_->finish(), 0);
    }
    AppTest::TearDown();
  }
  // Station B, waiting for a key, is given the next line; then the test waits until B waits again.
  void tell_b(const std::string& what) {
    EXPECT_EQ(b_->receive(), "idle");
    b_->send(what);
  }
  void b_waits() {
    EXPECT_EQ(b_->receive(), "idle");
    b_->send("");
  }
  void then(std::function<void(platform::VirtualConsole&)> step) { script.push_back(std::move(step)); }
  static void type(platform::VirtualConsole& c, const std::string& text) {
    for (char ch : text) c.push_key(static_cast<uint8_t>(ch));
  }
  static std::string form_field(int r, int c, int n) { return read_characters(r + 4, c + 17, n); }
  static std::string form_message() { return trimmed(form_field(3, 13, 30)); }

  std::unique_ptr<Station> b_;
  std::vector<std::function<void(platform::VirtualConsole&)>> script;
  size_t step_ = 0;
};

TEST_F(Stations, AChangeByAnotherStationIsShownAndTheSecondCompletionWrites) {
  then([&](platform::VirtualConsole& c) { c.push_key(word::kEnter); });  // A: Aaron in the form
  then([&](platform::VirtualConsole& c) {
    // Meanwhile B changes the same card's last name and completes its form.
    tell_b("ENTER");
    tell_b("TYPE:Hammerin CTRL-ENTER");
    b_waits();
    c.push_key(word::kEnter);  // A: to First Name, typed over
    type(c, "Henry");
    c.push_key(word::kCtrlEnter, word::kCtrl);  // complete-all: the write step meets B's change
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(form_message(), "CHANGED BY ANOTHER STATION");
    EXPECT_EQ(form_field(4, 17, 20), "Hammerin            ");  // B's card, A's edit dropped
    EXPECT_EQ(form_field(5, 17, 15), "Hank           ");
    EXPECT_EQ(read_card(1).last, "Hammerin");  // nothing written over it
    // The cursor is on Last Name: what is typed goes there.
    type(c, "Robinson");
    c.push_key(word::kCtrlEnter, word::kCtrl);
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(first_line(1), "Ernie Banks");
    EXPECT_EQ(first_line(2), "Hank Robinson");
    EXPECT_EQ(trimmed(read_characters(24, 26, 13)), "$30.00");
    EXPECT_EQ(trimmed(read_characters(24, 65, 15)), "2");
    c.push_key(word::kEsc);
  });
  call("CARD_TABLE");
  EXPECT_EQ(step_, 4u);
  const Card written = read_card(1);
  EXPECT_EQ(written.last, "Robinson");
  EXPECT_EQ(written.first, "Hank");
}

TEST_F(Stations, ACardDeletedByAnotherStationIsAddedAgainWithTheEdit) {
  then([&](platform::VirtualConsole& c) { c.push_key(word::kEnter); });  // A: Aaron in the form
  then([&](platform::VirtualConsole& c) {
    tell_b("DEL");
    tell_b("ENTER");  // B deletes Aaron
    b_waits();
    c.push_key(word::kEnter);
    type(c, "Henry");
    c.push_key(word::kCtrlEnter, word::kCtrl);
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(first_line(1), "Henry Aaron");
    EXPECT_EQ(first_line(2), "Ernie Banks");
    EXPECT_EQ(trimmed(read_characters(24, 65, 15)), "2");
    c.push_key(word::kEsc);
  });
  call("CARD_TABLE");
  EXPECT_EQ(step_, 3u);
  EXPECT_EQ(records(CARDS2), 2);
  EXPECT_EQ(read_card(1).first, "Henry");  // added, in the slot the deletion freed
}

TEST_F(Stations, ADeletionOfACardAnotherStationDeletedWritesNothing) {
  then([&](platform::VirtualConsole& c) { c.push_key(word::kDel); });
  then([&](platform::VirtualConsole& c) {
    tell_b("DEL");
    tell_b("ENTER");
    b_waits();
    c.push_key(word::kEnter);
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(first_line(1), "Ernie Banks");
    EXPECT_EQ(trimmed(read_characters(24, 65, 15)), "1");
    c.push_key(word::kEsc);
  });
  call("CARD_TABLE");
  EXPECT_EQ(step_, 3u);
  EXPECT_EQ(records(CARDS2), 1);
}

// A's write step meets B's hold and waits. The wait is seen from inside: a Ctrl-Break raised with
// A's last key is served only where a wait of the file engine looks for it (keys typed ahead
// leave the accept loop no idle moment), so its STOP prompt comes while A waits; there B is told
// to release, and A's write must follow B's "released", with nothing of it on the disk before.
TEST_F(Stations, ACardHeldByAnotherStationIsWaitedForThenWritten) {
  std::vector<uint8_t> while_held;
  std::vector<std::string> stops;
  set_stop_prompt([&](std::string_view text) {
    stops.emplace_back(text);
    EXPECT_TRUE(testing_files::read_bytes("CARDS2.DAT") == while_held) << "A wrote while B held the card";
    b_->send("release");
    EXPECT_EQ(b_->receive(), "released");
  });
  then([&](platform::VirtualConsole& c) { c.push_key(word::kEnter); });
  then([&](platform::VirtualConsole& c) {
    tell_b("HOLD 1");
    ASSERT_EQ(b_->receive(), "held");
    while_held = testing_files::read_bytes("CARDS2.DAT");
    c.push_key(word::kEnter);
    type(c, "Henry");
    c.push_key(word::kCtrlEnter, word::kCtrl);
    platform::raise_break();
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(stops, std::vector<std::string>{"'Ctrl-Break'"}) << "A did not wait for B's hold";
    EXPECT_EQ(first_line(1), "Henry Aaron");
    c.push_key(word::kEsc);
  });
  call("CARD_TABLE");
  set_stop_prompt(nullptr);
  EXPECT_EQ(step_, 3u);
  EXPECT_EQ(read_card(1).first, "Henry");
}

}  // namespace
}  // namespace vd::app
