/*
 * Checks the bytes that show a Framebuffer on a terminal, and the choice of the mode they are made
 * for. The drawing tests pass the output of picture_bytes to a TerminalScreen and then look at its
 * cells for symbols, or at the control strings it collected for kitty and sixel images. The kitty
 * and sixel tests go on to feed picture_removal_bytes to the same screen, so its clear count
 * covers both steps. The mode test needs no screen: it supplies an environment and the terminal's
 * answers as plain data.
 */
#include "platform/graphics/graphics_view.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/terminal_screen.h"

namespace vd::platform {
namespace {

using vd::testing::TerminalScreen;

// A card viewer's screen: a white box on the left, a title and a line of text on the right.
Framebuffer card_screen() {
  Framebuffer f;
  f.box_fill(0, 0, 518, 725, 15);
  f.say_string(675, 920, "Valderon Card Viewer", 13, small_font());
  f.say_string(1007, 575, "Company:  Topps", 14, small_font());
  return f;
}

TEST(GraphicsView, SymbolsWriteTheTextsAsRealTextInTheirCells) {
  for (bool true_colour : {false, true}) {
    const Framebuffer f = card_screen();
    TerminalScreen t;
    t.feed(picture_bytes(f, {PictureMode::Symbols, true_colour}));
    for (const ShownText& s : f.texts()) {
      const TextCell at = text_cell(s);
      std::string shown;
      // One character goes in one cell, so character i of the text must stand i columns to the
      // right of the text's first cell.
      for (size_t i = 0; i < s.text.size(); ++i) shown += static_cast<char>(t.cell(at.row, at.column + int(i)).ch);
      EXPECT_EQ(shown, s.text) << t.text();
      // Colour 13 is bright magenta and 14 bright yellow: an RGB value in true colour, otherwise
      // the SGR foreground codes 95 and 93.
      EXPECT_EQ(t.cell(at.row, at.column).fg, true_colour ? (s.colour == 13 ? "#ff55ff" : "#ffff55")
                                                          : (s.colour == 13 ? "95" : "93"));
      EXPECT_EQ(t.cell(at.row, at.column).bg, true_colour ? "#000000" : "40");
    }
    // The white box is there as symbols: its cells show white, beside it black.
    const std::string white = true_colour ? "#ffffff" : "97", black = true_colour ? "#000000" : "30";
    // Gives the one colour a cell shows, as a foreground value: a full block shows its foreground,
    // a space its background. Background codes are 10 above the foreground ones, so 107 becomes 97
    // and 40 becomes 30, while an RGB string is left as it is. Any other character shows two
    // colours and counts as mixed.
    const auto shows = [&](int row, int col) {
      const TerminalScreen::Cell& c = t.cell(row, col);
      return c.ch == U'█' ? c.fg : c.ch == U' ' ? (c.bg.size() == 3 ? std::to_string(std::stoi(c.bg) - 10) : c.bg.size() == 2 ? std::to_string(std::stoi(c.bg) - 10) : c.bg) : "mixed";
    };
    // At 8 pixels a column, column 5 starts at pixel 40, inside the box that ends at pixel 245,
    // and column 60 starts at pixel 480, well to its right.
    EXPECT_EQ(shows(24, 5), white);
    EXPECT_EQ(shows(24, 60), black);
  }
}

// The key=value pairs of a kitty graphics command and its payload.
struct KittyChunk {
  std::map<std::string, std::string> keys;
  std::string payload;
};
KittyChunk parse_kitty(const std::string& apc) {
  KittyChunk c;
  EXPECT_EQ(apc.rfind("\x1b_G", 0), 0u);
  const size_t semi = apc.find(';');
  // The control part starts after the three bytes ESC _ G and ends at the semicolon. A command
  // without payload has no semicolon, and then it runs to the end of the string.
  std::string control = apc.substr(3, semi == std::string::npos ? std::string::npos : semi - 3);
  if (semi != std::string::npos) c.payload = apc.substr(semi + 1);
  size_t at = 0;
  while (at < control.size()) {
    const size_t comma = control.find(',', at);
    const std::string kv = control.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const size_t eq = kv.find('=');
    if (eq != std::string::npos) c.keys[kv.substr(0, eq)] = kv.substr(eq + 1);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return c;
}

// The number of bytes a base64 text decodes to: three for every four characters, less one for each
// = at the end, so "QUI=" gives 2. A character outside the alphabet gives 0, which is also the
// result for an empty text, so callers must tell the two apart.
size_t base64_length(const std::string& s) {
  size_t pad = 0;
  for (size_t i = s.size(); i > 0 && s[i - 1] == '='; --i) ++pad;
  for (char ch : s)
    if (!(isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/' || ch == '=')) return 0;
  return s.size() / 4 * 3 - pad;
}

TEST(GraphicsView, KittyImagesParseBackToTheWholePictureAndAreDeletedBeforeTheText) {
  const Framebuffer f = card_screen();
  TerminalScreen t;
  t.feed(picture_bytes(f, {PictureMode::Kitty, true, 10, 19}));
  ASSERT_FALSE(t.strings.empty());
  // Each chunk's payload is base64 of its own (padded where it ends).
  size_t decoded = 0;
  // The size and format are read from the first chunk only. A missing s or v would make std::stoi
  // throw, which also fails the test.
  KittyChunk first = parse_kitty(t.strings[0]);
  for (const std::string& s : t.strings) {
    const KittyChunk c = parse_kitty(s);
    EXPECT_TRUE(c.payload.empty() || base64_length(c.payload) > 0);
    decoded += base64_length(c.payload);
  }
  EXPECT_EQ(first.keys["a"], "T");
  const int w = std::stoi(first.keys["s"]), h = std::stoi(first.keys["v"]);
  const int bytes_per_pixel = first.keys["f"] == "24" ? 3 : 4;
  EXPECT_GT(w, 0);
  // The sum over all chunks must match the raw size of the picture, three bytes a pixel for format
  // 24 and otherwise four, so a lost or repeated chunk shows here.
  EXPECT_EQ(decoded, static_cast<size_t>(w) * h * bytes_per_pixel);
  EXPECT_EQ(parse_kitty(t.strings.back()).keys["m"], "0");  // the last chunk closes the image
  // SETTEXT: delete the images, clear, and what is drawn next is all there is.
  t.strings.clear();
  // The strings were emptied just before, so the single one found now is the delete command.
  t.feed(picture_removal_bytes({PictureMode::Kitty}));
  ASSERT_EQ(t.strings.size(), 1u);
  EXPECT_EQ(parse_kitty(t.strings[0]).keys["a"], "d");
  EXPECT_EQ(t.clears, 1);
  EXPECT_EQ(t.text(), TerminalScreen().text());
}

TEST(GraphicsView, SixelsAreOneWellFormedDeviceControlStringOfThePicturesSize) {
  const Framebuffer f = card_screen();
  TerminalScreen t;
  const std::string bytes = picture_bytes(f, {PictureMode::Sixel, true, 10, 20});
  t.feed(bytes);
  ASSERT_EQ(t.strings.size(), 1u);
  const std::string& dcs = t.strings[0];
  const size_t q = dcs.find('q');
  ASSERT_NE(q, std::string::npos);
  // The search starts at 2 to skip ESC P, and the first character that is no parameter must be the
  // q itself.
  EXPECT_EQ(dcs.find_first_not_of("0123456789;", 2), q);  // ESC P params q
  // Raster attributes: "Pan;Pad;Ph;Pv: the whole 80 x 25 cells of 10 x 20 pixels.
  ASSERT_EQ(dcs[q + 1], '"');
  int pan, pad, ph, pv;
  ASSERT_EQ(std::sscanf(dcs.c_str() + q + 2, "%d;%d;%d;%d", &pan, &pad, &ph, &pv), 4);
  EXPECT_EQ(ph, 800);
  // 25 rows of 20 pixels make 500, which six does not divide; 83 whole bands give 498.
  EXPECT_GT(pv, 500 - 6);  // whole bands of six pixels
  EXPECT_LE(pv, 500);
  EXPECT_NE(dcs.find("#0;2;"), std::string::npos);  // a colour register set in RGB
  // A control character in the data could end the string early or disturb the terminal, so
  // everything after the q must be printable ASCII.
  for (char ch : dcs.substr(q + 1)) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << int(ch);
  t.feed(picture_removal_bytes({PictureMode::Sixel}));
  EXPECT_EQ(t.clears, 1);
}

TEST(GraphicsView, TheModeComesFromTheEnvironmentOrTheTerminalsAnswers) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string answers;
    PictureMode mode;
    bool asks;
  };
  // In a device attributes answer, parameter 4 stands for sixel graphics. The second answer lacks
  // it but begins with 64, so parameters have to be compared whole and not digit by digit.
  const std::string sixel_da = "\x1b[?63;1;2;4;6;9;15;16;22;28c", plain_da = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
  // The rows also fix which sign wins: VALDERON_GRAPHICS overrides TERM, and TMUX overrides both a
  // kitty TERM and an answer that offers sixel. The terminal is asked only where the environment
  // leaves the mode open.
  const Case cases[] = {
      {{{"TERM", "xterm"}}, sixel_da, PictureMode::Sixel, true},
      {{{"TERM", "xterm"}}, plain_da, PictureMode::Symbols, true},
      {{{"TERM", "xterm"}}, "", PictureMode::Symbols, true},  // no answer in time
      {{{"TERM", "xterm-256color"}}, "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", PictureMode::Kitty, true},
      {{{"TERM", "xterm-kitty"}}, "", PictureMode::Kitty, false},
      {{{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}}, "", PictureMode::Kitty, false},
      {{{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, sixel_da, PictureMode::Symbols, false},
      {{{"TERM", "xterm-kitty"}, {"TMUX", "x"}}, "", PictureMode::Symbols, false},
      {{{"TERM", "screen"}}, "", PictureMode::Symbols, false},
      {{{"TERM", "linux"}}, "", PictureMode::Symbols, false},
      {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "iTerm.app"}}, "", PictureMode::Iterm, false},
      {{{"TERM", "xterm"}, {"VALDERON_GRAPHICS", "sixel"}}, "", PictureMode::Sixel, false},
      {{{"TERM", "xterm-kitty"}, {"VALDERON_GRAPHICS", "symbols"}}, "", PictureMode::Symbols, false},
      {{{"TERM", "xterm"}, {"VALDERON_GRAPHICS", "sextants"}}, "", PictureMode::Sextants, false},
  };
  for (const Case& c : cases) {
    // Stands in for getenv and, like it, returns null for a name that is not set.
    const auto env = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(choose_picture_mode(env, c.answers), c.mode) << c.env.begin()->second << " " << c.answers.size();
    EXPECT_EQ(picture_mode_needs_query(env), c.asks) << c.env.begin()->second;
  }
}

}  // namespace
}  // namespace vd::platform
