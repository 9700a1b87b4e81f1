// Mouse reports: SGR reports decoded into mouse events, picked out of the terminal's bytes in
// their place among the keys (also when a read splits them), and the terminal modes that ask
// for them.
#include "platform/mouse.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/terminal.h"
#include "platform/terminal_keys.h"
#include "platform/virtual_console.h"

namespace vd::platform {
namespace {

using Action = MouseEvent::Action;

MouseEvent event(Action a, int button, int row, int column, uint8_t bits = 0) {
  MouseEvent e;
  e.action = a;
  e.button = button;
  e.row = row;
  e.column = column;
  e.shift = bits;
  return e;
}

TEST(SgrMouse, DecodesButtonsWheelAndModifiers) {
  struct Case {
    const char* parameters;
    char final;
    std::optional<MouseEvent> expected;
  };
  const Case cases[] = {
      {"0;10;5", 'M', event(Action::Press, 0, 4, 9)},
      {"0;10;5", 'm', event(Action::Release, 0, 4, 9)},
      {"2;1;1", 'M', event(Action::Press, 2, 0, 0)},
      {"1;80;25", 'M', event(Action::Press, 1, 24, 79)},
      {"32;7;8", 'M', event(Action::Drag, 0, 7, 6)},
      {"64;3;4", 'M', event(Action::WheelUp, 0, 3, 2)},
      {"65;3;4", 'M', event(Action::WheelDown, 0, 3, 2)},
      {"4;2;2", 'M', event(Action::Press, 0, 1, 1, shift::kLeftShift)},
      {"24;2;2", 'M', event(Action::Press, 0, 1, 1, shift::kAlt | shift::kCtrl)},
      {"300;2;2", 'M', std::nullopt},  // a button code beyond the buttons
      {"66;3;4", 'M', std::nullopt},   // sideways wheel
      {"35;3;4", 'M', std::nullopt},   // motion without a button
      {"128;3;4", 'M', std::nullopt},  // a further button
      {"0;0;4", 'M', std::nullopt},    // columns count from 1
      {"0;3", 'M', std::nullopt},
      {"0;3;4;5", 'M', std::nullopt},
      {"0;;4", 'M', std::nullopt},
      {"0;3;4", 'x', std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_sgr_mouse(c.parameters, c.final), c.expected) << c.parameters << c.final;
  }
}

TEST(SgrMouse, PressesAndWheelStepsStandAmongTheKeysWhereTheyCame) {
  const auto r = decode_keys("a\x1b[<0;5;3Mb\x1b[<65;5;3M\x1b[A");
  ASSERT_EQ(r.keys.size(), 5u);
  EXPECT_EQ(r.keys[0].word & 0xFF, 'a');
  EXPECT_EQ(r.keys[1].word, kMouseKeyWord);
  EXPECT_EQ(r.keys[2].word & 0xFF, 'b');
  EXPECT_EQ(r.keys[3].word, kMouseKeyWord);
  EXPECT_EQ(r.keys[4].word, 0x4800);  // Up
  ASSERT_EQ(r.mouse.size(), 2u);
  EXPECT_EQ(r.mouse[0], event(Action::Press, 0, 2, 4));
  EXPECT_EQ(r.mouse[1], event(Action::WheelDown, 0, 2, 4));
}

TEST(SgrMouse, ReleasesAndDragsAreNoKeys) {
  // The release of the click that opened a picture must not end its wait for any key.
  const auto r = decode_keys("\x1b[<0;5;3M\x1b[<32;6;3M\x1b[<0;6;3mx");
  ASSERT_EQ(r.keys.size(), 2u);
  EXPECT_EQ(r.keys[0].word, kMouseKeyWord);
  EXPECT_EQ(r.keys[1].word & 0xFF, 'x');
  EXPECT_EQ(r.mouse.size(), 1u);
}

TEST(SgrMouse, AReportSplitOverReadsIsHeldUntilItEnds) {
  for (size_t cut = 1; cut < 12; ++cut) {
    const std::string bytes = "\x1b[<0;12;7Mx";
    KeyDecoder d("xterm-256color");
    d.push(bytes.substr(0, cut));
    auto first = d.take(false);
    d.push(bytes.substr(cut));
    auto second = d.take(true);
    std::vector<KeyEvent> keys = first.keys;
    keys.insert(keys.end(), second.keys.begin(), second.keys.end());
    ASSERT_EQ(keys.size(), 2u) << "cut after " << cut;
    EXPECT_EQ(keys[0].word, kMouseKeyWord) << cut;
    EXPECT_EQ(keys[1].word & 0xFF, 'x') << cut;
    if (cut < 10) {
      EXPECT_TRUE(first.incomplete) << cut;  // the decoder waits for the rest
    }
  }
}

TEST(SgrMouse, EscAndItsSequencesStayKeys) {
  // A lone Esc, held in case a report follows, is Esc when the wait is over.
  KeyDecoder d("xterm-256color");
  d.push("\x1b");
  auto waiting = d.take(false);
  EXPECT_TRUE(waiting.incomplete);
  EXPECT_TRUE(waiting.keys.empty());
  auto forced = d.take(true);
  ASSERT_EQ(forced.keys.size(), 1u);
  EXPECT_EQ(forced.keys[0].word, 0x011B);
  // Esc and a key a moment later is Alt with the key, as before.
  KeyDecoder alt("xterm-256color");
  alt.push("\x1b");
  EXPECT_TRUE(alt.take(false).keys.empty());
  alt.push("x");
  auto r = alt.take(true);
  ASSERT_EQ(r.keys.size(), 1u);
  EXPECT_EQ(r.keys[0].word, 0x2D00);  // Alt-X
  // "CSI <" that is no report goes to the key decoder as it is; nothing is lost after it.
  const auto other = decode_keys("\x1b[<zq");
  ASSERT_FALSE(other.keys.empty());
  EXPECT_TRUE(other.mouse.empty());
  EXPECT_EQ(other.keys.back().word & 0xFF, 'q');
}

TEST(SgrMouse, TheConsoleHandsTheReportOverWithItsKeyWord) {
  VirtualConsole con;
  con.push_key(0x1E61);
  con.push_click(3, 7);
  ASSERT_EQ(con.take_key()->word, 0x1E61);
  ASSERT_EQ(con.take_key()->word, kMouseKeyWord);
  EXPECT_EQ(con.last_mouse(), event(Action::Press, 0, 3, 7));
  con.push_mouse(event(Action::WheelUp, 0, 1, 1));
  con.push_key(0x1E61);
  ASSERT_EQ(con.take_key()->word, kMouseKeyWord);
  EXPECT_EQ(con.last_mouse().action, Action::WheelUp);
  EXPECT_EQ(con.take_key()->word, 0x1E61);
  EXPECT_EQ(con.last_mouse().action, Action::WheelUp) << "a key leaves the last report as it was";
}

TEST(SgrMouse, ProgramModeAsksForReportsUnlessTheSettingSaysNo) {
  unsetenv("VALDERON_MOUSE");
  EXPECT_NE(Terminal::start_sequence().find("\x1b[?1000h\x1b[?1002h\x1b[?1006h"), std::string::npos);
  EXPECT_EQ(Terminal::restore_sequence().find("\x1b[?1006l\x1b[?1002l\x1b[?1000l"), 0u);
  setenv("VALDERON_MOUSE", "0", 1);
  EXPECT_EQ(Terminal::start_sequence().find("\x1b[?100"), std::string::npos);
  EXPECT_EQ(Terminal::restore_sequence().find("\x1b[?100"), std::string::npos);
  unsetenv("VALDERON_MOUSE");
}

TEST(SgrMouse, TheTerminalQueuesClicksAndGivesTheModesBack) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  auto drain = [&] {
    std::string s;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<size_t>(n));
    }
    return s;
  };
  {
    Terminal t(slave, slave);
    ASSERT_TRUE(t.start());
    EXPECT_NE(drain().find("\x1b[?1006h"), std::string::npos);
    const std::string click = "\x1b[<0;21;4M\x1b[<0;21;4m";
    ASSERT_EQ(write(master, click.data(), click.size()), static_cast<ssize_t>(click.size()));
    ASSERT_TRUE(t.wait_key(2000));
    ASSERT_EQ(t.take_key()->word, kMouseKeyWord);
    EXPECT_EQ(t.last_mouse(), event(Action::Press, 0, 3, 20));
    t.leave_program_mode();
    EXPECT_NE(drain().find("\x1b[?1000l"), std::string::npos);  // around a command: the mouse is the terminal's
    t.enter_program_mode();
    EXPECT_NE(drain().find("\x1b[?1000h"), std::string::npos);
    t.restore();
    EXPECT_NE(drain().find("\x1b[?1000l"), std::string::npos);
  }
  close(master);
  close(slave);
}

}  // namespace
}  // namespace vd::platform
