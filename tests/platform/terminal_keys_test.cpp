#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vd::platform {
namespace {

// Short names for the shift bits, to keep the table narrow; they are combined with a bitwise or,
// as in A | S.
constexpr uint8_t S = shift::kLeftShift, C = shift::kCtrl, A = shift::kAlt;

TEST(TerminalKeys, SequencesBecomePcKeyWords) {
  struct Case {
    const char* bytes;
    size_t length;  // 0: up to the terminating zero
    uint16_t word;
    uint8_t shift;
    const char* what;
  };
  // The high byte of a word is the scan code and the low byte the character: 0x1E61 is scan code
  // 0x1E with 'a' (0x61), and Alt-F is 0x2100 with no character. In the sequences the modifier
  // number is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl. So "13;5u" is Enter (13) with Ctrl (5
  // = 1 + 4), and "27;5;13~" says the same in xterm's order, where 27 is a fixed lead.
  const Case cases[] = {
      {"a", 0, 0x1E61, 0, "a"},
      {"A", 0, 0x1E41, S, "A"},
      {"!", 0, 0x0221, S, "!"},
      {"\r", 0, 0x1C0D, 0, "Enter"},
      {"\n", 0, 0x1C0A, C, "Ctrl-J is Ctrl-Enter"},
      {"\x1b[13;5u", 0, 0x1C0A, C, "Ctrl-Enter (kitty)"},
      {"\x1b[27;5;13~", 0, 0x1C0A, C, "Ctrl-Enter (modifyOtherKeys)"},
      {"\x1b[13;2u", 0, 0x1C0D, S, "Shift-Enter (kitty)"},
      {"\x7f", 0, 0x0E08, 0, "Backspace"},
      {"\x1b[127;5u", 0, 0x0E7F, C, "Ctrl-Backspace (kitty)"},
      {"\t", 0, 0x0F09, 0, "Tab"},
      {"\x1b[Z", 0, 0x0F00, S, "Shift-Tab"},
      {"\x1b\x1b", 0, 0x011B, C, "Alt-Esc is Ctrl-Esc"},
      {"\x1b[27;5u", 0, 0x011B, C, "Ctrl-Esc (kitty)"},
      {"\x1b[27;2u", 0, 0x011B, S, "Shift-Esc (kitty)"},
      {"\x1b", 0, 0x011B, 0, "a lone Esc"},
      {"\x1b" "f", 0, 0x2100, A, "Alt-F"},
      {"\x1b" "G", 0, 0x2200, A | S, "Alt-Shift-G"},
      {"\x1b" "1", 0, 0x7800, A, "Alt-1"},
      {"\x1b" "=", 0, 0x8300, A, "Alt-="},
      {"\x01", 0, 0x1E01, C, "Ctrl-A"},
      {"\x1a", 0, 0x2C1A, C, "Ctrl-Z"},
      {"\x1b[50;5u", 0, 0x0300, C, "Ctrl-2 (kitty)"},
      {"\x1b[45;5u", 0, 0x0C1F, C, "Ctrl--"},
      {" ", 0, 0x3920, 0, "Space"},
      {"\x00", 1, 0x3920, C, "Ctrl-Space"},
      {"\x1b[32;2u", 0, 0x3920, S, "Shift-Space (kitty)"},
      {"\x1bOP", 0, 0x3B00, 0, "F1"},
      {"\x1b[1;2P", 0, 0x5400, S, "Shift-F1"},
      {"\x1b[1;3P", 0, 0x6800, A, "Alt-F1"},
      {"\x1b[15;5~", 0, 0x6200, C, "Ctrl-F5"},
      {"\x1b[24~", 0, 0x8600, 0, "F12"},
      {"\x1b[24;3~", 0, 0x8C00, A, "Alt-F12"},
      {"\x1b[A", 0, 0x4800, 0, "Up"},
      {"\x1b[1;5D", 0, 0x7300, C, "Ctrl-Left"},
      {"\x1b[1;5H", 0, 0x7700, C, "Ctrl-Home"},
      {"\x1b[5;5~", 0, 0x8400, C, "Ctrl-PgUp"},
      {"\x1b[6~", 0, 0x5100, 0, "PgDn"},
      {"\x1b[2~", 0, 0x5200, 0, "Ins"},
      {"\x1b[3~", 0, 0x5300, 0, "Del"},
      {"\x1b[57412u", 0, 0x4A2D, 0, "keypad - (kitty)"},
      {"\x1b[57413;2u", 0, 0x4E2B, S, "Shift-keypad + (kitty)"},
      {"\x1b[57414u", 0, 0xE00D, 0, "keypad Enter (kitty)"},
      {"\x1b[57399u", 0, 0x5230, 0, "keypad 0 (kitty)"},
      {"\xc3\xa9", 0, 0x0082, 0, "é: its code page character"},
      // What xterm 379 sends with modifyOtherKeys 2 and Meta sending Esc (as the program sets it).
      {"\x1b[27;5;27~", 0, 0x011B, C, "Ctrl-Esc (xterm)"},
      {"\x1b[27;3;27~", 0, 0x011B, C, "Alt-Esc (xterm) is Ctrl-Esc"},
      {"\x1b[27;2;65~", 0, 0x1E41, S, "Shift-A (xterm)"},
      {"\x1b[27;5;106~", 0, 0x1C0A, C, "Ctrl-J (xterm) is Ctrl-Enter"},
      {"\x1b[27;3;102~", 0, 0x2100, A, "Alt-F (xterm)"},
      {"\x1b[27;3;103~", 0, 0x2200, A, "Alt-G (xterm)"},
      {"\x1b[27;5;32~", 0, 0x3920, C, "Ctrl-Space (xterm)"},
      {"\x1b[27;5;97~", 0, 0x1E01, C, "Ctrl-A (xterm)"},
      {"\x1b[27;2;33~", 0, 0x0221, S, "! (xterm, if it reports Shift)"},
      {"\x1b ", 0, 0x3920, A, "Alt-Space (Meta sends Esc)"},
  };
  for (const Case& c : cases) {
    // Ctrl-Space arrives as a single zero byte, which strlen would count as an empty string; that
    // row therefore gives its length.
    const auto r = decode_keys({c.bytes, c.length ? c.length : std::strlen(c.bytes)});
    // Exactly one key is required, so a sequence that fell apart into Esc and plain letters would
    // fail even if its first word were right.
    ASSERT_EQ(r.keys.size(), 1u) << c.what;
    EXPECT_EQ(r.keys[0].word, c.word) << c.what << std::hex << " got " << r.keys[0].word;
    EXPECT_EQ(r.keys[0].shift, c.shift) << c.what;
    EXPECT_FALSE(r.break_typed) << c.what;
  }
}

TEST(TerminalKeys, TheAnswerToTheDirectColourQuestion) {
  struct Case {
    const char* bytes;
    bool direct;
    const char* what;
  };
  // The terminal reports its current colour setting. "48:2" in the answer means that it kept a
  // background given as red, green and blue, while "48:5" means that it fell back to a palette
  // entry. The answers may come with or without a leading "0;" and with or without the empty field
  // after the 2.
  for (const Case& c : {Case{"\x1bP1$r0;48:2::1:2:3m\x1b\\", true, "xterm"},
                        Case{"\x1bP1$r48:2:1:2:3m\x1b\\", true, "kitty"},
                        Case{"\x1bP1$r0;48:5:0m\x1b\\", false, "256 colours only"},
                        Case{"\x1bP0$r\x1b\\", false, "not understood"},
                        Case{"\x1b[?64;1;2c", false, "only the device attributes"}}) {
    const auto r = decode_keys(c.bytes);
    EXPECT_EQ(r.direct_colour, c.direct) << c.what;
    EXPECT_TRUE(r.keys.empty()) << c.what;
  }
}

TEST(TerminalKeys, CtrlCIsABreakAndNoKey) {
  // The same key in three forms: the control byte 3, and the letter c (99) with modifier 5 in the
  // kitty and xterm forms.
  for (const char* bytes : {"\x03", "\x1b[99;5u", "\x1b[27;5;99~"}) {
    const auto r = decode_keys(bytes);
    EXPECT_TRUE(r.break_typed);
    EXPECT_TRUE(r.keys.empty());
  }
}

TEST(TerminalKeys, KeysWithoutAPcMeaningAreDropped) {
  EXPECT_TRUE(decode_keys("\x1b[59;5u").keys.empty());  // Ctrl-;
  EXPECT_TRUE(decode_keys("\xe2\x82\xac").keys.empty());  // € is not in the code page
}

TEST(TerminalKeys, ALoneEscWaitsForTheRestUnlessForced) {
  KeyDecoder d("xterm-256color");
  d.push("\x1b");
  // Without force the decoder keeps the Esc and reports incomplete. It must not drop the byte,
  // since the "[B" pushed next completes it to one key.
  auto r = d.take(false);
  EXPECT_TRUE(r.incomplete);
  EXPECT_TRUE(r.keys.empty());
  d.push("[B");
  r = d.take(false);
  ASSERT_EQ(r.keys.size(), 1u);
  EXPECT_EQ(r.keys[0].word, 0x5000);  // Down, not Esc followed by "[B"
}

// Answers to the start-up questions that come after the program stopped waiting for them arrive
// among the keys; they are none, whole or cut between reads, and the keys around them stay.
TEST(TerminalKeys, LateAnswersAmongTheKeysAreNoKeys) {
  for (const char* answer : {"\x1b_Gi=31;OK\x1b\\", "\x1b_Gi=31;ENOENT:No such file or directory\x1b\\",
                             "\x1b[?62;4c", "\x1b[?1036;1$y", "\x1bP1$r48:2:1:2:3m\x1b\\", "\x1b[6;20;10t"}) {
    const std::string bytes = std::string("a") + answer + "\x1b[Ab";
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      KeyDecoder d("xterm-256color");
      std::vector<KeyEvent> keys;
      for (const std::string& piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
        d.push(piece);
        const auto r = d.take(false);
        keys.insert(keys.end(), r.keys.begin(), r.keys.end());
      }
      const auto r = d.take(true);
      keys.insert(keys.end(), r.keys.begin(), r.keys.end());
      ASSERT_EQ(keys.size(), 3u) << answer + 1 << " cut at " << cut;
      EXPECT_EQ(keys[0].word, 0x1E61);
      EXPECT_EQ(keys[1].word, 0x4800);
      EXPECT_EQ(keys[2].word, 0x3062);
    }
  }
}

// What a fast typist or a paste leaves for one read may be far more than the key decoder holds
// at a time: every key of it comes, in order.
TEST(TerminalKeys, AReadOfThousandsOfBytesGivesEveryKey) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += i % 2 ? "\x1b[B" : "x";
  KeyDecoder d("xterm-256color");
  d.push(bytes);
  const auto r = d.take(true);
  ASSERT_EQ(r.keys.size(), 1000u);
  for (size_t i = 0; i < r.keys.size(); ++i) ASSERT_EQ(r.keys[i].word, i % 2 ? 0x5000 : 0x2D78) << i;
}

// Control sequences with an initial or intermediate byte (CSI ? P, CSI 1;2 # P, ...) are no key
// in any encoding; a paste or a stray answer may bring them. They give nothing, the keys around
// them stay, and the mode report and the mouse report, which have such bytes, are still read.
TEST(TerminalKeys, ControlSequencesWithInitialOrIntermediateBytesAreNoKeys) {
  for (const char* odd : {"\x1b[#P", "\x1b[#A", "\x1b[$P", "\x1b[ P", "\x1b[1#P", "\x1b[1;2#P", "\x1b[!p", "\x1b[2 q",
                          "\x1b[?P", "\x1b[?1;2A", "\x1b[>P", "\x1b[=B", "\x1b[<[", "\x1b[<1;2P", "\x1b[?62;4c",
                          "\x9b&P", "\x9b?P", "\x1b[;u", "\x1b[;5A", "\x1b[1;;5~", "\x1b[12345678u",
                          "\x1b[1;5\x01" "A"}) {
    const auto r = decode_keys(std::string("a") + odd + "b");
    ASSERT_EQ(r.keys.size(), 2u) << odd + 1;
    EXPECT_EQ(r.keys[0].word, 0x1E61) << odd + 1;
    EXPECT_EQ(r.keys[1].word, 0x3062) << odd + 1;
  }
  // A character whose last byte is 9Bh (the C1 byte CSI) is a character, cut between reads or not.
  const std::string box = "a\xe2\x95\x9b" "b";  // the box corner of code page 437's BEh
  for (size_t cut = 0; cut < box.size(); ++cut) {
    KeyDecoder d("xterm-256color");
    d.push(box.substr(0, cut));
    auto keys = d.take(false).keys;
    d.push(box.substr(cut));
    const auto rest = d.take(true).keys;
    keys.insert(keys.end(), rest.begin(), rest.end());
    ASSERT_EQ(keys.size(), 3u) << cut;
    EXPECT_EQ(keys[1].word, 0x00BE) << cut;
  }
  // After the start of an answer that never ends, given up as the keys it is (Alt-_).
  const auto after = decode_keys("a\x1b_\x1b[!Pb");
  ASSERT_EQ(after.keys.size(), 3u);
  EXPECT_EQ(after.keys[1].word, 0x8200);
  const auto r = decode_keys("\x1b[?1036;1$y\x1b[<0;3;4M");
  ASSERT_EQ(r.mode_reports.size(), 1u);
  EXPECT_EQ(r.mode_reports[0].mode, 1036);
  ASSERT_EQ(r.mouse.size(), 1u);
  EXPECT_EQ(r.mouse[0].column, 2);
}

TEST(TerminalKeys, SeveralKeysInOneRead) {
  // Six bytes give four keys: the three of the arrow sequence count as one, and the c right behind
  // it must not be swallowed.
  const auto r = decode_keys("ab\x1b[Ac");
  ASSERT_EQ(r.keys.size(), 4u);
  EXPECT_EQ(r.keys[2].word, 0x4800);
  EXPECT_EQ(r.keys[3].word, 0x2E63);
}

}  // namespace
}  // namespace vd::platform
