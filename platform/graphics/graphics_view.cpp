#include "platform/graphics/graphics_view.h"

#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"

namespace vd::platform {

namespace {

bool starts_with(const char* s, std::string_view prefix) { return s && std::string_view(s).starts_with(prefix); }

// Code page 437 text colours as the 16-colour SGR numbers (the PC's blue is ANSI's 4).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
int sgr_16(int pc, bool background) {
  const int base = (pc & 8) ? (background ? 100 : 90) : (background ? 40 : 30);
  return base + kAnsiOfPc[pc & 7];
}
// The nearest PC colour, for a pixel behind a text in 16-colour mode.
int nearest_pc(uint32_t c) {
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < 16; ++i) {
    const long dr = long(c >> 16) - long(kPcColours[i] >> 16), dg = long((c >> 8) & 0xFF) - long((kPcColours[i] >> 8) & 0xFF),
               db = long(c & 0xFF) - long(kPcColours[i] & 0xFF);
    const long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

void append_sgr_rgb(std::string& out, bool background, uint32_t c) {
  out += background ? "\x1b[48;2;" : "\x1b[38;2;";
  out += std::to_string(c >> 16) + ";" + std::to_string((c >> 8) & 0xFF) + ";" + std::to_string(c & 0xFF) + "m";
}

void insert_after(std::string& s, std::string_view after, std::string_view what) {
  const size_t at = s.find(after);
  if (at != std::string::npos) s.insert(at + after.size(), what);
}

// A cell size the terminal gave, or the usual one when it gave none that makes sense (a cell at
// most four times as high as wide, at least half as high: the letterboxed image stays small).
std::pair<int, int> cell_of(const ViewSettings& view) {
  const int w = view.cell_width, h = view.cell_height;
  const bool known = w > 0 && h > 0 && w <= 1000 && h <= 1000 && h <= 4 * w && 2 * h >= w;
  return known ? std::pair{w, h} : std::pair{10, 20};
}

// The screen in the middle of the letterbox, black around it.
Image letterboxed(const Image& screen, const Letterbox& box) {
  if (box.width == screen.width && box.height == screen.height) return screen;
  Image out(box.width, box.height, 0);
  for (int y = 0; y < screen.height; ++y)
    std::copy_n(screen.pixels.begin() + static_cast<ptrdiff_t>(y) * screen.width, screen.width,
                out.pixels.begin() + static_cast<ptrdiff_t>(y + box.top) * box.width + box.left);
  return out;
}

// The framebuffer as RGBA bytes for chafa.
std::vector<uint8_t> rgba(const Image& image) {
  std::vector<uint8_t> out(image.pixels.size() * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    out[4 * i] = static_cast<uint8_t>(image.pixels[i] >> 16);
    out[4 * i + 1] = static_cast<uint8_t>(image.pixels[i] >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(image.pixels[i]);
    out[4 * i + 3] = 0xFF;
  }
  return out;
}

ChafaCanvas* make_canvas(const Image& image, const ViewSettings& view, int rows = kScreenRows) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, kScreenColumns, rows);
  const auto [cell_width, cell_height] = cell_of(view);
  chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
  const bool symbols = view.mode == PictureMode::Symbols || view.mode == PictureMode::Sextants;
  chafa_canvas_config_set_pixel_mode(config, view.mode == PictureMode::Kitty   ? CHAFA_PIXEL_MODE_KITTY
                                             : view.mode == PictureMode::Sixel ? CHAFA_PIXEL_MODE_SIXELS
                                             : view.mode == PictureMode::Iterm ? CHAFA_PIXEL_MODE_ITERM2
                                                                               : CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_canvas_mode(config, !symbols || view.true_colour ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                                            : CHAFA_CANVAS_MODE_INDEXED_16);
  if (symbols) {
    ChafaSymbolMap* map = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(map, static_cast<ChafaSymbolTags>(
                                          CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_BLOCK |
                                          (view.mode == PictureMode::Sextants ? CHAFA_SYMBOL_TAG_SEXTANT : 0)));
    chafa_canvas_config_set_symbol_map(config, map);
    chafa_symbol_map_unref(map);
  }
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  const std::vector<uint8_t> bytes = rgba(image);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, bytes.data(), image.width, image.height,
                               image.width * 4);
  return canvas;
}

// Symbols, cell by cell, each row placed by its own cursor position (the terminal is in raw
// mode: a line feed would not return the carriage), the texts written over their cells.
std::string symbol_bytes(const Framebuffer& screen, const ViewSettings& view, int first_row = 0) {
  const Letterbox box = letterbox(view);
  ChafaCanvas* canvas = make_canvas(letterboxed(screen.background(), box), view);
  struct Out {
    char32_t ch;
    int fg, bg;  // 24-bit colours, or PC colour numbers in 16-colour mode
    bool text;
  };
  std::vector<Out> cells(kScreenRows * kScreenColumns);
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      gint fg = 0, bg = 0;
      const gunichar ch = chafa_canvas_get_char_at(canvas, c, r);
      chafa_canvas_get_colors_at(canvas, c, r, &fg, &bg);
      // chafa gives colours as 24-bit values (-1: none), in 16-colour mode those of its own
      // palette; there they become the nearest PC colour numbers.
      fg = fg < 0 ? 0 : fg;
      bg = bg < 0 ? 0 : bg;
      if (!view.true_colour) {
        fg = nearest_pc(static_cast<uint32_t>(fg));
        bg = nearest_pc(static_cast<uint32_t>(bg));
      }
      cells[r * kScreenColumns + c] = {static_cast<char32_t>(ch ? ch : ' '), fg, bg, false};
    }
  chafa_canvas_unref(canvas);

  for (const ShownText& t : screen.texts()) {
    const TextCell at = text_cell(t, view);
    if (at.row < 0 || at.row >= kScreenRows) continue;
    for (size_t i = 0; i < t.text.size(); ++i) {
      const int c = at.column + static_cast<int>(i);
      if (c < 0 || c >= kScreenColumns) continue;
      // The text's background is what lies under the middle of its cell (black in the bars).
      const int px = (2 * c + 1) * box.width / (2 * kScreenColumns) - box.left;
      const int py = (2 * at.row + 1) * box.height / (2 * kScreenRows) - box.top;
      const bool on_screen = px >= 0 && px < kGraphicsWidth && py >= 0 && py < kGraphicsHeight;
      const uint32_t under = on_screen ? screen.background().at(px, py) : 0;
      cells[at.row * kScreenColumns + c] = {
          cp437_to_unicode(static_cast<uint8_t>(t.text[i])),
          view.true_colour ? static_cast<int>(pc_colour(t.colour)) : t.colour,
          view.true_colour ? static_cast<int>(under) : nearest_pc(under), true};
    }
  }

  std::string out(kPictureStart);
  int fg = -1, bg = -1;
  for (int r = first_row; r < kScreenRows; ++r) {
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    for (int c = 0; c < kScreenColumns; ++c) {
      const Out& cell = cells[r * kScreenColumns + c];
      if (cell.fg != fg && cell.ch != U' ') {  // a blank shows no foreground
        if (view.true_colour) append_sgr_rgb(out, false, static_cast<uint32_t>(cell.fg));
        else out += "\x1b[" + std::to_string(sgr_16(cell.fg, false)) + "m";
        fg = cell.fg;
      }
      if (cell.bg != bg) {
        if (view.true_colour) append_sgr_rgb(out, true, static_cast<uint32_t>(cell.bg));
        else out += "\x1b[" + std::to_string(sgr_16(cell.bg, true)) + "m";
        bg = cell.bg;
      }
      append_utf8(out, cell.ch);
    }
  }
  out += "\x1b[0m";
  return out;
}

}  // namespace

Letterbox letterbox(const ViewSettings& view) {
  const auto [cell_width, cell_height] = cell_of(view);
  const long wide = long{kScreenColumns} * cell_width, high = long{kScreenRows} * cell_height;
  Letterbox box;
  if (wide * kGraphicsHeight >= high * kGraphicsWidth) {  // wider than 4:3: bars at the sides
    box.width = static_cast<int>((kGraphicsHeight * wide + high / 2) / high);
    box.left = (box.width - kGraphicsWidth) / 2;
  } else {  // narrower: bars above and below
    box.height = static_cast<int>((kGraphicsWidth * high + wide / 2) / wide);
    box.top = (box.height - kGraphicsHeight) / 2;
  }
  return box;
}

std::string picture_query(bool kind, bool cell_size) {
  std::string q;
  if (kind) q += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  if (cell_size) q += "\x1b[16t";
  return q + "\x1b[c";
}

std::pair<int, int> cell_size_answer(std::string_view answers) {
  const size_t at = answers.find("\x1b[6;");
  if (at == std::string_view::npos) return {0, 0};
  int height = 0, width = 0;
  size_t i = at + 4;
  auto number = [&](int& n) {
    const size_t from = i;
    while (i < answers.size() && answers[i] >= '0' && answers[i] <= '9' && n < 100000) n = n * 10 + (answers[i++] - '0');
    return i > from;
  };
  if (!number(height) || i >= answers.size() || answers[i++] != ';' || !number(width) || i >= answers.size() ||
      answers[i] != 't')
    return {0, 0};
  return {width, height};
}

// A text keeps its middle: its characters take a cell each, which is wider than they are drawn
// when the screen is letterboxed at the sides.
TextCell text_cell(const ShownText& t, const ViewSettings& view) {
  const Letterbox box = letterbox(view);
  const int middle = box.top + t.top + t.height / 2;
  const double centre = (box.left + t.left + t.width / 2.0) * kScreenColumns / box.width;
  return {middle * kScreenRows / box.height, static_cast<int>(std::lround(centre - t.text.size() / 2.0))};
}

bool picture_mode_needs_query(const std::function<const char*(const char*)>& env) {
  const char* forced = env("VALDERON_GRAPHICS");
  if (forced && *forced) return false;
  if (env("TMUX") || env("STY") || starts_with(env("TERM"), "screen") || starts_with(env("TERM"), "tmux") ||
      starts_with(env("TERM"), "linux") || starts_with(env("TERM"), "dumb") || !env("TERM"))
    return false;
  if (env("KITTY_WINDOW_ID") || starts_with(env("TERM"), "xterm-kitty")) return false;
  if (starts_with(env("TERM_PROGRAM"), "iTerm.app")) return false;
  return true;
}

PictureMode choose_picture_mode(const std::function<const char*(const char*)>& env, std::string_view answers) {
  if (const char* forced = env("VALDERON_GRAPHICS"); forced && *forced) {
    const std::string_view f(forced);
    if (f == "kitty") return PictureMode::Kitty;
    if (f == "sixel") return PictureMode::Sixel;
    if (f == "iterm") return PictureMode::Iterm;
    if (f == "sextants") return PictureMode::Sextants;
    return PictureMode::Symbols;
  }
  if (env("TMUX") || env("STY") || starts_with(env("TERM"), "screen") || starts_with(env("TERM"), "tmux") ||
      starts_with(env("TERM"), "linux") || !env("TERM"))
    return PictureMode::Symbols;
  if (env("KITTY_WINDOW_ID") || starts_with(env("TERM"), "xterm-kitty")) return PictureMode::Kitty;
  if (starts_with(env("TERM_PROGRAM"), "iTerm.app")) return PictureMode::Iterm;
  if (answers.find("\x1b_Gi=31;OK") != std::string_view::npos) return PictureMode::Kitty;
  // The device attributes: ESC [ ? n ; n ; ... c, where 4 says sixel graphics.
  const size_t da = answers.find("\x1b[?");
  if (da != std::string_view::npos) {
    const size_t end = answers.find('c', da);
    std::string_view params = answers.substr(da + 3, end == std::string_view::npos ? std::string_view::npos : end - da - 3);
    while (!params.empty()) {
      const size_t semi = params.find(';');
      if (params.substr(0, semi) == "4") return PictureMode::Sixel;
      if (semi == std::string_view::npos) break;
      params.remove_prefix(semi + 1);
    }
  }
  return PictureMode::Symbols;
}

std::string picture_bytes(const Framebuffer& screen, const ViewSettings& view) {
  if (view.mode == PictureMode::Symbols || view.mode == PictureMode::Sextants) return symbol_bytes(screen, view);
  // A sixel picture that reaches the last row leaves the cursor below the screen, which scrolls
  // it by a row: the sixels cover the first 24 rows, the last row is drawn as symbols and text.
  const bool sixel = view.mode == PictureMode::Sixel;
  Image top = letterboxed(screen.pixels(), letterbox(view));
  if (sixel) {
    top.height = top.height * (kScreenRows - 1) / kScreenRows;
    top.pixels.resize(static_cast<size_t>(top.width) * top.height);
  }
  ChafaCanvas* canvas = make_canvas(top, view, sixel ? kScreenRows - 1 : kScreenRows);
  ChafaTermDb* db = chafa_term_db_get_default();
  ChafaTermInfo* info = chafa_term_db_get_fallback_info(db);
  GString* printed = chafa_canvas_print(canvas, info);
  std::string image(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_term_info_unref(info);
  chafa_canvas_unref(canvas);
  // kitty and iTerm2 are told not to move the cursor below a picture as tall as the screen.
  if (view.mode == PictureMode::Kitty) insert_after(image, "\x1b_Ga=T,", "C=1,");
  if (view.mode == PictureMode::Iterm) insert_after(image, "1337;File=", "doNotMoveCursor=1;");
  std::string out(kPictureStart);
  out += image;
  if (sixel) {
    ViewSettings last_row = view;
    last_row.mode = PictureMode::Symbols;
    last_row.true_colour = true;  // in the sixels' own colours: a sixel terminal has 24 bits
    out += symbol_bytes(screen, last_row, kScreenRows - 1).substr(kPictureStart.size());
  }
  return out;
}

std::string picture_removal_bytes(const ViewSettings& view) {
  // kitty keeps its images apart from the text: delete them all. Sixel and iTerm2 pictures are
  // cells of the screen, which the full redraw clears.
  return view.mode == PictureMode::Kitty ? "\x1b_Ga=d\x1b\\\x1b[0m\x1b[2J" : "\x1b[0m\x1b[2J";
}

}  // namespace vd::platform
