// The graphics screen keeps its 4:3 shape on terminals whose 80 x 25 cells are not 4:3: a round
// shape drawn on it is round as the terminal shows it, in every kind of picture, and the texts
// written as terminal text in symbol mode lie where the shape says they do.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/binary_module.h"
#include "platform/graphics/graphics_output.h"
#include "platform/graphics/graphics_state.h"
#include "platform/graphics/graphics_view.h"
#include "tests/support/terminal_pictures.h"
#include "tests/support/terminal_screen.h"

namespace vd::platform {
namespace {

using namespace vd::testing;

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000AA;

// A red disc of the diameter given, in the middle of a blue 640 x 480 screen.
Framebuffer disc_screen(int diameter) {
  Image picture(kGraphicsWidth, kGraphicsHeight, kBlue);
  const double r = diameter / 2.0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (std::hypot(x + 0.5 - 320, y + 0.5 - 240) <= r) picture.at(x, y) = kRed;
  Framebuffer f;
  f.draw_picture(0, 0, picture);
  return f;
}

struct Cell {
  int width, height;
};
// Terminals' cells: xterm's and kitty's with DejaVu Sans Mono 12, a console font, a tall one.
const Cell kCells[] = {{10, 20}, {10, 19}, {8, 16}, {9, 18}, {7, 24}};

// Width over height of the disc as the terminal shows it.
double shown_aspect(PictureMode mode, Cell cell) {
  const Framebuffer f = disc_screen(360);
  const std::string bytes = picture_bytes(f, {mode, true, cell.width, cell.height});
  const double screen_width = 80.0 * cell.width, screen_height = 25.0 * cell.height;
  if (mode == PictureMode::Kitty || mode == PictureMode::Iterm) {
    const PixelPicture p = mode == PictureMode::Kitty ? kitty_picture(bytes).picture : iterm_picture(bytes);
    const Extent e = extent(p, reddish);
    EXPECT_GT(e.width(), 0);
    // The image is shown over the whole screen of cells, whatever its own size.
    return (e.width() * screen_width / p.width) / (e.height() * screen_height / p.height);
  }
  if (mode == PictureMode::Sixel) {  // a sixel is a pixel of the terminal
    const size_t at = bytes.find("\x1bP");
    const Extent e = extent(sixel_picture(std::string_view(bytes).substr(at)), reddish);
    EXPECT_GT(e.width(), 0);
    return double(e.width()) / e.height();
  }
  // Symbols: the cells that show red at all, on the terminal's cells of this size.
  TerminalScreen t;
  t.feed(bytes);
  int left = 80, right = -1, top = 25, bottom = -1;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      const TerminalScreen::Cell& x = t.cell(r, c);
      if (x.bg == "#ff0000" || (x.ch != U' ' && x.fg == "#ff0000")) {
        left = std::min(left, c), right = std::max(right, c), top = std::min(top, r), bottom = std::max(bottom, r);
      }
    }
  EXPECT_GE(right, left);
  return ((right - left + 1) * double(cell.width)) / ((bottom - top + 1) * double(cell.height));
}

TEST(PictureShape, ARoundShapeIsRoundInEveryKindOfPictureOnCellsOfAnySize) {
  struct Mode {
    PictureMode mode;
    const char* name;
    double tolerance;  // symbols measure whole cells
  };
  for (const Mode m : {Mode{PictureMode::Kitty, "kitty", 0.02}, Mode{PictureMode::Sixel, "sixel", 0.02},
                       Mode{PictureMode::Iterm, "iTerm2", 0.02},
                       Mode{PictureMode::Symbols, "symbols", 0.09}})
    for (const Cell cell : kCells)
      EXPECT_NEAR(shown_aspect(m.mode, cell), 1.0, m.tolerance) << m.name << " on cells of " << cell.width << " x "
                                                                 << cell.height;
}

// A cell size that makes no sense (none, or a sliver) is taken as the usual 10 x 20, so that the
// letterboxed image never grows beyond a few times the screen.
TEST(PictureShape, ACellSizeThatMakesNoSenseIsTakenAsTheUsualOne) {
  const Letterbox usual = letterbox({PictureMode::Kitty, true, 10, 20});
  EXPECT_EQ(usual.width, 768);
  EXPECT_EQ(usual.left, 64);
  for (const Cell cell : {Cell{0, 0}, Cell{1, 1000}, Cell{1000, 1}, Cell{-5, 20}, Cell{10, 41}})
    EXPECT_EQ(letterbox({PictureMode::Kitty, true, cell.width, cell.height}).width, usual.width)
        << cell.width << " x " << cell.height;
}

// Texts written as terminal text in symbol mode lie over what they were drawn on, and what lies
// in the bars beside or above the screen is black.
TEST(PictureShape, SymbolTextsLieOverWhatTheyWereDrawnOnAndTheBarsAreBlack) {
  for (const Cell cell : kCells) {
    SCOPED_TRACE(std::to_string(cell.width) + " x " + std::to_string(cell.height));
    Framebuffer f;
    f.box_fill(0, 0, kSpaceWidth, kSpaceHeight, 1);  // blue all over
    f.box_fill(400, 400, 950, 600, 4);               // a red box in the middle, a text on it
    f.say_string(675, 480, "Topps", 14, small_font());
    const ViewSettings view{PictureMode::Symbols, true, cell.width, cell.height};
    TerminalScreen t;
    t.feed(picture_bytes(f, view));
    const TextCell at = text_cell(f.texts()[0], view);
    std::string shown;
    for (int i = 0; i < 5; ++i) shown += static_cast<char>(t.cell(at.row, at.column + i).ch);
    EXPECT_EQ(shown, "Topps");
    for (int i = -1; i <= 5; ++i) EXPECT_EQ(t.cell(at.row, at.column + i).bg, "#aa0000") << i;
    const Letterbox box = letterbox(view);
    if (box.left > 0) {
      EXPECT_EQ(t.cell(12, 0).bg, "#000000");
    }
    if (box.top > 0) {
      EXPECT_EQ(t.cell(0, 40).bg, "#000000");
    }
    EXPECT_NE(box.left > 0, box.top > 0) << "bars at the sides or above and below";
  }
}

// The terminal's cell size is what its window size says in pixels; a terminal that says none is
// asked for it (once, together with the kind of picture where that is asked too), and one that
// does not answer gets the usual 10 x 20.
class AskingOutput : public GraphicsOutput {
 public:
  std::pair<int, int> cell{0, 0};
  std::string answers;
  std::vector<std::string> asked;
  std::string ask(std::string_view query, int) override {
    asked.emplace_back(query);
    return answers;
  }
  void show(std::function<std::string(bool)>) override {}
  void end(std::string_view) override {}
  std::pair<int, int> cell_pixels() override { return cell; }
};

TEST(PictureShape, TheCellSizeComesFromTheWindowSizeOrIsAskedFor) {
  const std::string kitty_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  struct Case {
    const char* term;
    std::pair<int, int> window_cell;
    std::string answers;
    std::string asked;  // empty: nothing asked
    PictureMode mode;
    int width, height;
  };
  const Case cases[] = {
      {"xterm-kitty", {10, 19}, "", "", PictureMode::Kitty, 10, 19},
      {"xterm-kitty", {0, 0}, "\x1b[6;24;7t\x1b[?62;c", "\x1b[16t\x1b[c", PictureMode::Kitty, 7, 24},
      {"xterm", {0, 0}, "\x1b[6;18;9t\x1b[?63;1;4c", kitty_query + "\x1b[16t\x1b[c", PictureMode::Sixel, 9, 18},
      {"xterm", {8, 16}, "\x1b[?63;1;4c", kitty_query + "\x1b[c", PictureMode::Sixel, 8, 16},
      {"xterm", {0, 0}, "", kitty_query + "\x1b[16t\x1b[c", PictureMode::Symbols, 10, 20},  // no answer
      {"xterm", {0, 0}, "\x1b[6;0;0t\x1b[?62c", kitty_query + "\x1b[16t\x1b[c", PictureMode::Symbols, 10, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.asked);
    AskingOutput out;
    out.cell = c.window_cell;
    out.answers = c.answers;
    set_graphics_output(&out);
    GraphicsState& g = graphics_state();
    g.reset();
    const std::map<std::string, std::string> env{{"TERM", c.term}};
    g.environment = [env](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    const RoutineCode sethires = graphics_module().find("SETHIRES");
    sethires({});
    sethires({});  // a second picture asks nothing more
    set_graphics_output(nullptr);
    EXPECT_EQ(out.asked, c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked});
    EXPECT_EQ(g.view.mode, c.mode);
    EXPECT_EQ(g.view.cell_width, c.width);
    EXPECT_EQ(g.view.cell_height, c.height);
    g.reset();
  }
}

}  // namespace
}  // namespace vd::platform
