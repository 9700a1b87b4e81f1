#include "platform/graphics/graphics_view.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>

#include "tests/support/terminal_pictures.h"
#include "tests/support/terminal_screen.h"

namespace vd::platform {
namespace {

using vd::testing::TerminalScreen;

// A card viewer's screen: a white box on the left, a title and a line of text on the right, and
// a line of text on the last row.
Framebuffer card_screen() {
  Framebuffer f;
  f.box_fill(0, 0, 518, 725, 15);
  f.say_string(675, 920, "Valderon Card Viewer", 13, small_font());
  f.say_string(1007, 575, "Company:  Topps", 14, small_font());
  f.say_string(1007, 8, "--Press Any Key--", 14, small_font());
  return f;
}

// The cell (0-based row, column) that shows a pixel of the 640 x 480 screen, letterboxed as the
// view has it to the proportions of its cells.
std::pair<int, int> cell_showing(const ViewSettings& view, int x, int y) {
  const Letterbox box = letterbox(view);
  return {(y + box.top) * 25 / box.height, (x + box.left) * 80 / box.width};
}

// The 16-colour SGR number a background shows as a foreground number (41 -> 31, 101 -> 91).
std::string as_foreground(const std::string& bg) {
  if (bg.empty() || bg[0] == '#' || bg == "default") return bg;
  return std::to_string(std::stoi(bg) - 10);
}
// The colour a cell shows: its foreground when it is a full block, its background when blank.
std::string shown_colour(const TerminalScreen::Cell& c) {
  return c.ch == U'\u2588' ? c.fg : c.ch == U' ' ? as_foreground(c.bg) : "mixed";
}

// Each text SAYSTRING drew is in the cells its position maps to, in its colour.
void expect_texts_in_their_cells(const Framebuffer& f, const TerminalScreen& t, bool true_colour) {
  for (const ShownText& s : f.texts()) {
    const TextCell at = text_cell(s);
    std::string shown;
    for (size_t i = 0; i < s.text.size(); ++i) shown += static_cast<char>(t.cell(at.row, at.column + int(i)).ch);
    EXPECT_EQ(shown, s.text) << t.text();
    const std::string fg = t.cell(at.row, at.column).fg;
    if (true_colour) EXPECT_EQ(fg, s.colour == 13 ? "#ff55ff" : "#ffff55") << s.text;
    else EXPECT_EQ(fg, s.colour == 13 ? "95" : "93") << s.text;
  }
}

TEST(GraphicsView, SymbolsWriteTheTextsAsRealTextInTheirCells) {
  for (bool true_colour : {false, true}) {
    SCOPED_TRACE(true_colour ? "24-bit" : "16 colours");
    const Framebuffer f = card_screen();
    TerminalScreen t;
    t.feed(picture_bytes(f, {PictureMode::Symbols, true_colour}));
    expect_texts_in_their_cells(f, t, true_colour);
    const TextCell title = text_cell(f.texts()[0]);
    EXPECT_EQ(t.cell(title.row, title.column).bg, true_colour ? "#000000" : "40");
    // The white box (pixels 0 to 245 across, 132 to 479 down) is there as symbols: its cells show
    // white, beside it black.
    const ViewSettings view{PictureMode::Symbols, true_colour};
    const auto [in_row, in_column] = cell_showing(view, 120, 400);
    const auto [out_row, out_column] = cell_showing(view, 330, 400);
    EXPECT_EQ(shown_colour(t.cell(in_row, in_column)), true_colour ? "#ffffff" : "97");
    EXPECT_EQ(shown_colour(t.cell(out_row, out_column)), true_colour ? "#000000" : "30");
    EXPECT_TRUE(t.strings.empty()) << "no picture sequences in symbol mode";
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
  const std::string control = apc.substr(3, semi == std::string::npos ? std::string::npos : semi - 3);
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

// The bytes a base64 text stands for; npos when it is not base64.
size_t base64_length(const std::string& s) {
  size_t pad = 0;
  for (size_t i = s.size(); i > 0 && s[i - 1] == '='; --i) ++pad;
  for (char ch : s)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/' || ch == '=')) return std::string::npos;
  if (s.size() % 4 != 0) return std::string::npos;
  return s.size() / 4 * 3 - pad;
}
TEST(GraphicsView, KittyImagesParseBackToTheWholePictureAndAreDeletedBeforeTheText) {
  const Framebuffer f = card_screen();
  TerminalScreen t;
  t.feed(picture_bytes(f, {PictureMode::Kitty, true, 10, 19}));
  ASSERT_FALSE(t.strings.empty());
  size_t decoded = 0;
  for (const std::string& s : t.strings) {
    const KittyChunk c = parse_kitty(s);
    const size_t n = c.payload.empty() ? 0 : base64_length(c.payload);
    ASSERT_NE(n, std::string::npos) << "each chunk's payload is base64 of its own";
    decoded += n;
  }
  KittyChunk first = parse_kitty(t.strings[0]);
  EXPECT_EQ(first.keys["a"], "T");
  EXPECT_EQ(first.keys["C"], "1") << "a picture as tall as the screen must not move the cursor below it";
  const int w = std::stoi(first.keys["s"]), h = std::stoi(first.keys["v"]);
  const int bytes_per_pixel = first.keys["f"] == "24" ? 3 : 4;
  EXPECT_GT(w, 0);
  EXPECT_EQ(decoded, static_cast<size_t>(w) * h * bytes_per_pixel);
  for (size_t i = 0; i + 1 < t.strings.size(); ++i) EXPECT_EQ(parse_kitty(t.strings[i]).keys["m"], "1") << i;
  EXPECT_EQ(parse_kitty(t.strings.back()).keys["m"], "0");  // the last chunk closes the image
  EXPECT_EQ(t.text(), TerminalScreen().text()) << "the texts are in the picture, not in the cells";
  // SETTEXT: delete the images, clear, and what is drawn next is all there is.
  t.strings.clear();
  t.feed(picture_removal_bytes({PictureMode::Kitty}));
  ASSERT_EQ(t.strings.size(), 1u);
  EXPECT_EQ(parse_kitty(t.strings[0]).keys["a"], "d");
  EXPECT_EQ(t.clears, 1);
  EXPECT_EQ(t.text(), TerminalScreen().text());
}

TEST(GraphicsView, SixelsAreOneWellFormedStringOverAllRowsButTheLastWhichIsSymbolsAndText) {
  const Framebuffer f = card_screen();
  TerminalScreen t;
  t.feed(picture_bytes(f, {PictureMode::Sixel, true, 10, 20}));
  ASSERT_EQ(t.strings.size(), 1u);
  const std::string& dcs = t.strings[0];
  const size_t q = dcs.find('q');
  ASSERT_NE(q, std::string::npos);
  EXPECT_EQ(dcs.find_first_not_of("0123456789;", 2), q);  // ESC P params q
  // Raster attributes "Pan;Pad;Ph;Pv: 80 columns of 10 pixels by 24 rows of 20, in whole bands
  // of six: a picture that reached the last row would scroll the screen by one.
  ASSERT_EQ(dcs[q + 1], '"');
  int pan = 0, pad = 0, ph = 0, pv = 0;
  ASSERT_EQ(std::sscanf(dcs.c_str() + q + 2, "%d;%d;%d;%d", &pan, &pad, &ph, &pv), 4);
  EXPECT_EQ(ph, 800);
  EXPECT_GT(pv, 480 - 6);
  EXPECT_LE(pv, 480);
  EXPECT_NE(dcs.find("#0;2;"), std::string::npos);  // a colour register set in RGB
  for (char ch : dcs.substr(q + 1)) ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << int(ch);
  // The last row: the text there as real text in the sixels' 24-bit colours, rows above untouched.
  const ShownText& prompt = f.texts().back();
  ASSERT_EQ(text_cell(prompt).row, 24);
  std::string shown;
  for (size_t i = 0; i < prompt.text.size(); ++i)
    shown += static_cast<char>(t.cell(24, text_cell(prompt).column + int(i)).ch);
  EXPECT_EQ(shown, prompt.text);
  EXPECT_EQ(t.cell(24, text_cell(prompt).column).fg, "#ffff55");
  const auto [row, column] = cell_showing({PictureMode::Sixel, true, 10, 20}, 120, 475);
  ASSERT_EQ(row, 24);
  EXPECT_EQ(shown_colour(t.cell(row, column)), "#ffffff") << "the white box reaches the last row";
  for (int r = 0; r < 24; ++r) EXPECT_EQ(t.row_text(r), std::string(80, ' ')) << r;
  t.feed(picture_removal_bytes({PictureMode::Sixel}));
  EXPECT_EQ(t.clears, 1);
}

TEST(GraphicsView, Iterm2PicturesAreOneInlineFileThatLeavesTheCursorWhereItWas) {
  const Framebuffer f = card_screen();
  TerminalScreen t;
  t.feed(picture_bytes(f, {PictureMode::Iterm, true, 10, 20}));
  ASSERT_EQ(t.strings.size(), 1u);
  const std::string& osc = t.strings[0];
  ASSERT_EQ(osc.rfind("\x1b]1337;File=", 0), 0u) << osc.substr(0, 40);
  const size_t colon = osc.find(':');
  ASSERT_NE(colon, std::string::npos);
  const std::string arguments = osc.substr(12, colon - 12);
  for (const char* wanted : {"inline=1", "doNotMoveCursor=1"})
    EXPECT_NE((";" + arguments + ";").find(std::string(";") + wanted + ";"), std::string::npos) << arguments;
  ASSERT_NE(base64_length(osc.substr(colon + 1)), std::string::npos);
  // The file is the whole letterboxed picture, the white box in it.
  const testing::PixelPicture picture = testing::iterm_picture(osc + "\a");
  const Letterbox box = letterbox({PictureMode::Iterm, true, 10, 20});
  ASSERT_GT(picture.width, 0) << "not a picture iTerm2 reads";
  EXPECT_EQ(picture.width * box.height, picture.height * box.width) << picture.width << " x " << picture.height;
  EXPECT_EQ(picture.at(picture.width * (120 + box.left) / box.width, picture.height * (400 + box.top) / box.height), 0xFFFFFFu);
  EXPECT_EQ(t.text(), TerminalScreen().text());
}

TEST(GraphicsView, TheModeComesFromTheEnvironmentOrTheTerminalsAnswers) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string answers;
    PictureMode mode;
    bool asks;
  };
  const std::string sixel_da = "\x1b[?63;1;2;4;6;9;15;16;22;28c", plain_da = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
  const Case cases[] = {
      {{{"TERM", "xterm"}}, sixel_da, PictureMode::Sixel, true},
      {{{"TERM", "xterm"}}, plain_da, PictureMode::Symbols, true},
      {{{"TERM", "xterm"}}, "\x1b[?64;14;4c", PictureMode::Sixel, true},  // 4 last but one
      {{{"TERM", "xterm"}}, "\x1b[?62;44c", PictureMode::Symbols, true},  // 44 is not 4
      {{{"TERM", "xterm"}}, "", PictureMode::Symbols, true},              // no answer in time
      {{{"TERM", "xterm-256color"}}, "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", PictureMode::Kitty, true},
      {{{"TERM", "xterm-256color"}}, "\x1b_Gi=31;ENOENT:bad\x1b\\\x1b[?62;c", PictureMode::Symbols, true},
      {{{"TERM", "xterm-kitty"}}, "", PictureMode::Kitty, false},
      {{{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}}, "", PictureMode::Kitty, false},
      {{{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, sixel_da, PictureMode::Symbols, false},
      {{{"TERM", "xterm-kitty"}, {"TMUX", "x"}}, "", PictureMode::Symbols, false},
      {{{"TERM", "xterm"}, {"STY", "1.pts-0"}}, sixel_da, PictureMode::Symbols, false},
      {{{"TERM", "screen"}}, "", PictureMode::Symbols, false},
      {{{"TERM", "linux"}}, "", PictureMode::Symbols, false},
      {{{"TERM", "dumb"}}, "", PictureMode::Symbols, false},
      {{}, "", PictureMode::Symbols, false},  // no TERM at all
      {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "iTerm.app"}}, "", PictureMode::Iterm, false},
      {{{"TERM", "xterm"}, {"VALDERON_GRAPHICS", "sixel"}}, "", PictureMode::Sixel, false},
      {{{"TERM", "xterm"}, {"VALDERON_GRAPHICS", "kitty"}}, "", PictureMode::Kitty, false},
      {{{"TERM", "xterm"}, {"VALDERON_GRAPHICS", "iterm"}}, "", PictureMode::Iterm, false},
      {{{"TERM", "xterm-kitty"}, {"VALDERON_GRAPHICS", "symbols"}}, "", PictureMode::Symbols, false},
      {{{"TERM", "xterm"}, {"VALDERON_GRAPHICS", "sextants"}}, "", PictureMode::Sextants, false},
      {{{"TERM", "screen"}, {"VALDERON_GRAPHICS", "kitty"}}, "", PictureMode::Kitty, false},  // asked for
  };
  for (const Case& c : cases) {
    const auto env = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    std::string described;
    for (const auto& [name, value] : c.env) described += name + "=" + value + " ";
    EXPECT_EQ(choose_picture_mode(env, c.answers), c.mode) << described << c.answers.size();
    EXPECT_EQ(picture_mode_needs_query(env), c.asks) << described;
  }
}

}  // namespace
}  // namespace vd::platform
