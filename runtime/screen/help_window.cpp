/*
 * Shows help topics over the screen and runs their key loop until the user leaves. A request opens
 * the file, loads a topic through the index, saves the screen, then draws the topic and follows
 * links or history, restoring the saved screen before each new topic and at the end. Failures go
 * to a small message window that saves and restores just its own region. install_help_key chains
 * help_key into the function-key hook, and FunctionKeysAside removes that hook while a window is
 * reading keys, so help does not open inside help.
 */
#include "runtime/screen/help_window.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/national.h"
#include "runtime/core/startup_options.h"
#include "runtime/screen/halt_window.h"
#include "runtime/screen/help_state.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/message_frame.h"
#include "runtime/screen/mouse.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"
#include "runtime/screen/window.h"

namespace vd {

namespace hl = help_layout;

namespace {

constexpr size_t kHistoryDepth = 32;  // earlier topics PgUp and F1 can go back to
const std::string kReturnTopic = help_topic_name("RETURN");

void error_beep() { sound(150, 16); }

// The help window reads its keys itself: while it is up, the key reader's function-key hook
// (through which F1 reaches help) stands aside.
struct FunctionKeysAside {
  // This initialiser runs before the constructor body. The body still assigns nullptr because a
  // moved-from std::function is not guaranteed to be empty.
  std::function<bool(uint16_t)> saved = std::move(video_state().function_key);
  FunctionKeysAside() { video_state().function_key = nullptr; }
  ~FunctionKeysAside() { video_state().function_key = std::move(saved); }
};

uint8_t reverse(uint8_t c) {
  // Swaps the three foreground bits with the three background bits and leaves bright (0x08) and
  // blink (0x80) where they are: 0x1F becomes 0x79.
  return static_cast<uint8_t>(((c & 0x70) >> 4) | (c & 0x88) | ((c & 0x07) << 4));
}

// The colour underneath changed by the cell's reverse, bright and blink bits.
uint8_t underneath_colour(uint8_t under, uint8_t bits) {
  uint8_t c = under;
  if (bits & hl::kUnderneathReverse) c = reverse(c);
  if (bits & hl::kUnderneathBright) c |= 0x08;
  if (bits & hl::kUnderneathBlink) c |= 0x80;
  return c;
}

// Cells that fall off the 25 x 80 screen are skipped. Cells that take the colour underneath read
// it from the live screen, so the original screen must be back in place before a topic is drawn;
// drawing twice over itself would reverse such cells back again.
void draw_topic(const HelpTopic& t, HelpPosition p) {
  for (int r = 0; r < t.height; ++r) {
    const int row = p.row + r;
    if (row < 1 || row > 25) continue;
    for (int c = 0; c < t.width; ++c) {
      const int column = p.column + c;
      if (column < 1 || column > 80) continue;
      const HelpCell& cell = t.cells[static_cast<size_t>(r * t.width + c)];
      if (cell.kind == HelpCellKind::Transparent) continue;
      const uint8_t colour =
          cell.kind == HelpCellKind::Own ? cell.colour : underneath_colour(read_attribute(row, column), cell.colour);
      const uint8_t ch = cell.character;
      write_cells(std::span<const uint8_t>(&ch, 1), row, column, 1, colour, write_mode::kSetColour);
    }
  }
}

void colour_link(const HelpLink& l, HelpPosition p, uint8_t colour) {
  // Link positions count from 1 inside the topic, so a link at row 1, column 1 lies exactly at p.
  write_cells({}, p.row + l.row - 1, p.column + l.column - 1, l.width, colour);  // characters kept
}

// The nearest link from `from` in the direction of the arrow key; nullopt when there is none.
std::optional<size_t> nearest_link(const std::vector<HelpLink>& links, size_t from, uint16_t key) {
  const HelpLink& f = links[from];
  std::optional<size_t> best;
  long best_distance = std::numeric_limits<long>::max();
  for (size_t i = 0; i < links.size(); ++i) {
    if (i == from) continue;
    const HelpLink& l = links[i];
    // A link qualifies by lying strictly beyond the current one along the arrow's axis; its offset
    // on the other axis matters only for the distance.
    const bool ahead = (key == key::kUp && l.row < f.row) || (key == key::kDown && l.row > f.row) ||
                       (key == key::kLeft && l.column < f.column) || (key == key::kRight && l.column > f.column);
    if (!ahead) continue;
    // Rows are scaled to columns in whole numbers: 5 rows count as 16 columns, 1 row as 3. The
    // squared distance is compared with a strict less-than, so of two equally near links the
    // earlier in the list wins.
    const long dr = static_cast<long>(f.row - l.row) * 80 / 25, dc = f.column - l.column;
    const long d = dr * dr + dc * dc;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

std::optional<HelpTopic> load_topic(const HelpFile& file, const std::string& name) {
  const HelpIndexEntry* e = find_help_topic(name);
  if (!e) return std::nullopt;
  // The offset and format both come from the state open_help_file left behind, so the file passed
  // in must be the one from a request that ended in Ready.
  return file.read_topic(e->offset, help_state().format);
}

bool is_function_key(uint16_t code) { return code >= key::f(1) && code <= key::alt_f(12); }

}  // namespace

// Prefers the right of the area, then the left, and centres when neither side has room. With c =
// 10, w = 20, wd = 40 the window starts at column 30; with c = 50 it goes left to column 10; with
// c = 30, w = 30 it is centred at 21. Rows work alike, below first: r = 5, h = 10 gives rows 6 to
// 15, and r = 20 gives rows 10 to 19.
HelpPosition place_help_window(int r, int c, int w, int h, int wd) {
  HelpPosition p{};
  if (c + w + wd - 1 <= 80) p.column = c + w;
  else if (c - wd < 1) p.column = 41 - wd / 2;
  else p.column = c - wd;
  if (r + h < 26) p.row = r + 1;
  else if (r - h < 1) p.row = 13 - h / 2;
  else p.row = r - h;
  return p;
}

HelpPosition help_window_position(const HelpTopic& t, int r, int c, int w) {
  if (!t.fixed) return place_help_window(r, c, w, t.height, t.width);
  // A fixed position from the file is moved in so that the whole window shows.
  HelpPosition p{t.row, t.column};
  // The upper bound is the last row from which the whole height fits: height 10 gives 16, covering
  // rows 16 to 25. std::clamp needs its bounds in order, so the height must not exceed 25, nor the
  // width 80.
  p.row = std::clamp(p.row, 1, 26 - t.height);
  p.column = std::clamp(p.column, 1, 81 - t.width);
  return p;
}

void show_help_message(HelpMessage message, int r, int c, int w) {
  const NationalBlock& nb = national_block();
  std::string text;
  switch (message) {
    // Each text's length is the distance to the next text's offset, so these constants must stay
    // in the order of the block.
    case HelpMessage::NoHelp: text = nb.text_at(NationalBlock::kNoHelp, NationalBlock::kNoHelpFile - NationalBlock::kNoHelp); break;
    case HelpMessage::FileNotFound:
      text = nb.text_at(NationalBlock::kNoHelpFile, NationalBlock::kNoHelpTopic - NationalBlock::kNoHelpFile);
      break;
    case HelpMessage::NoTopic: text = nb.text_at(NationalBlock::kNoHelpTopic, NationalBlock::kAmPm - NationalBlock::kNoHelpTopic); break;
  }
  // The 4 extra columns hold the frame and one blank on each side; at the full 80 columns the text
  // is cut to 76 characters.
  const int width = std::min<int>(80, static_cast<int>(text.size()) + 4), height = 3;
  const HelpPosition p = place_help_window(r, c, w, height, width);
  const auto beneath = save_region(p.row, p.column, height, width);
  if (!beneath) return;  // no memory for the window: nothing can be shown
  FunctionKeysAside aside;
  cursor_hidden();
  const uint8_t colour = run_settings().message_colour;
  draw_message_frame(p.row, p.column, height, width, colour);
  write_text(text.substr(0, static_cast<size_t>(width - 4)), p.row + 1, p.column + 2, colour);
  read_key();
  restore_region(*beneath);
}

void show_help(std::string_view topic, int r, int c, int w) {
  HelpRequest request = open_help_file();
  if (request.result == HelpOpen::NoHelp) return show_help_message(HelpMessage::NoHelp, r, c, w);
  if (request.result == HelpOpen::FileNotFound) return show_help_message(HelpMessage::FileNotFound, r, c, w);
  std::string current = help_topic_name(topic);
  // Tested after the file is opened, so a missing help file is reported even for this topic.
  if (current == kReturnTopic) return;
  std::optional<HelpTopic> shown = load_topic(*request.file, current);
  if (!shown) return show_help_message(HelpMessage::NoTopic, r, c, w);

  const auto screen = save_region(1, 1, 25, 80);
  if (!screen) return;
  FunctionKeysAside aside;
  std::vector<std::string> history;
  bool open = true;
  while (open) {
    // Wipes the previous topic, whose window may have had another size or place, and brings back
    // the colours that draw_topic reads.
    restore_region(*screen);
    cursor_hidden();
    const HelpTopic& t = *shown;
    const HelpPosition p = help_window_position(t, r, c, w);
    draw_topic(t, p);
    size_t link = 0;
    // Goes to `target` (a link's topic or one from the history); false when it cannot be shown.
    auto go_to = [&](std::string target, bool remember) {
      auto next = load_topic(*request.file, target);
      if (!next) {
        show_help_message(HelpMessage::NoTopic, r, c, w);
        // Nothing has been changed at this point, so the topic on screen stays and the key loop
        // goes on with it.
        return false;
      }
      if (remember) {
        history.push_back(current);
        // Beyond 32 topics the oldest is dropped, so going back reaches the 32 most recent.
        if (history.size() > kHistoryDepth) history.erase(history.begin());
      }
      current = target;
      // This replaces the topic that t refers to, while p and link still belong to the old one.
      // The key loop must therefore end at once, which the true result brings about through
      // redraw.
      shown = std::move(next);
      return true;
    };
    for (bool redraw = false; open && !redraw;) {
      // A lone link is not highlighted, as there is nothing to choose between, but Enter still
      // follows it because link starts at 0.
      const bool highlight = t.links.size() >= 2;
      if (highlight) colour_link(t.links[link], p, t.links[link].highlight);
      // A click on a link follows it as Enter does; other clicks do nothing while help shows.
      std::optional<size_t> clicked;
      const MouseTarget mouse(
          [&](const MouseClick& c) -> std::optional<uint16_t> {
            // Inside this lambda c is the click, not the column of the field's area.
            if (c.kind != MouseClick::Kind::Click) return 0;
            for (size_t i = 0; i < t.links.size(); ++i) {
              const HelpLink& l = t.links[i];
              const int row = p.row + l.row - 1, column = p.column + l.column - 1;
              if (c.row == row && c.column >= column && c.column < column + l.width) {
                clicked = i;
                return key::kEnter;
              }
            }
            return 0;
          },
          true);
      const uint16_t k = read_key();
      // The normal colour goes back before link can change below; otherwise the old link would
      // stay highlighted.
      if (highlight) colour_link(t.links[link], p, t.links[link].normal);
      // The clicked link becomes the current one, and the Enter returned by the mouse handler then
      // follows it in the branch below.
      if (clicked) link = *clicked;
      const bool has_links = !t.links.empty();
      if (k == key::kUp || k == key::kDown || k == key::kLeft || k == key::kRight) {
        if (!has_links) error_beep();
        else if (auto to = nearest_link(t.links, link, k)) link = *to;
        else error_beep();
      } else if (has_links && (k == key::kEnter || k == key::kPgDn || k == key::kCtrlEnter)) {
        const std::string target = t.links[link].topic;
        if (target == kReturnTopic) open = false;
        else redraw = go_to(target, true);
      } else if (k == key::kPgUp || k == key::f(1) || k == key::alt_f(1)) {
        if (history.empty()) {
          // With no history PgUp is ignored silently, while F1 and Alt-F1 beep.
          if (k != key::kPgUp) error_beep();
          continue;
        }
        const std::string back = history.back();
        history.pop_back();
        // The topic being left is not remembered, so repeated presses walk further back instead of
        // switching between two topics.
        redraw = go_to(back, false);
      } else if (k == key::kEsc || k == key::kCtrlEsc || k == key::ctrl('Q') || k == key::kEnter || is_function_key(k)) {
        // Enter arrives here only when the topic has no links, and F1 and Alt-F1 never do, because
        // earlier branches take them. The order of the branches matters for that reason.
        open = false;
      } else {
        error_beep();
      }
    }
  }
  restore_region(*screen);
}

bool show_help() {
  const std::string topic = help_topic();
  if (help_topic_blank(topic)) return false;
  const Area& a = window_state().area;
  show_help(topic, a.row, a.column, a.columns);
  return true;
}

bool help_key(uint16_t code) {
  if (code != key::f(1) && code != key::alt_f(1)) return false;
  const HaltWindowState& halt = halt_window_state();
  // While halting, a blank halt topic falls back to the topic in effect; help is declined only
  // when the topic so chosen is blank.
  std::string topic = halt.halting && !help_topic_blank(halt.help_topic) ? halt.help_topic : help_topic();
  if (help_topic_blank(topic)) return false;
  const Area& a = window_state().area;
  show_help(topic, a.row, a.column, a.columns);
  return true;
}

void install_help_key() {
  auto previous = std::move(video_state().function_key);
  // The earlier hook is moved into the new one and gets each code help_key declines, including F1
  // when no topic is set. Every further call to install_help_key adds another layer to this chain.
  video_state().function_key = [previous = std::move(previous)](uint16_t code) {
    if (help_key(code)) return true;
    return previous ? previous(code) : false;
  };
}

}  // namespace vd
