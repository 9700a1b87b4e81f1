/*
 * Turns a click or wheel step into a key code for the loops that read keys. mouse_key() asks the
 * newest MouseTarget first, and only where that target's kind of reader is waiting. What no target
 * claims is tried, inside the accept loop, as a key box on the screen, then as a pause or a move
 * to another entry field. Targets form a stack through the shared mouse_state(), which also holds
 * the field to jump to until take_mouse_jump() or forget_mouse_jump() clears it.
 */
#include "runtime/screen/mouse.h"

#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/screen_field.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace vd {

namespace sl = screen_layout;

namespace {

using Action = platform::MouseEvent::Action;

// Reports count cells from 0 and the screen from 1, so a press at 0, 0 becomes row 1, column 1.
// Presses of a button other than 0, and actions not listed, give nullopt.
std::optional<MouseClick> click_of(const platform::MouseEvent& e) {
  MouseClick c;
  c.row = e.row + 1;
  c.column = e.column + 1;
  switch (e.action) {
    case Action::Press:
      if (e.button != 0) return std::nullopt;
      c.kind = MouseClick::Kind::Click;
      return c;
    case Action::WheelUp: c.kind = MouseClick::Kind::WheelUp; return c;
    case Action::WheelDown: c.kind = MouseClick::Kind::WheelDown; return c;
    default: return std::nullopt;
  }
}

bool inside_window(const ScreenRecord& rec, int row, int column) {
  return row >= rec.origin_row && row < rec.origin_row + rec.height && column >= rec.origin_column &&
         column < rec.origin_column + rec.width;
}

bool is_entry_field(const FieldEntry& e) {
  return (e.kind == sl::FieldKind::Entry && e.picture) || e.kind == sl::FieldKind::TextBox;
}

// The entry field (outside any repeat) whose cells hold the click, 0 when none.
int entry_field_at(const ScreenRecord& rec, int row, int column) {
  for (const FieldEntry& e : rec.fields) {
    if (!is_entry_field(e)) continue;
    const FieldRecord f = rec.screen.field(e.record);
    // A jump holds just a field number, which could not say which instance of a repeat was
    // clicked.
    if (repeat_of(rec.screen, f)) continue;
    const WindowPosition at = instance_cell(rec, f, 1);
    const int width = field_value_width(rec, e.record), height = std::max(field_value_height(rec, e.record), 1);
    if (row >= at.row && row < at.row + height && column >= at.column && column < at.column + width) return e.number;
  }
  return 0;
}

bool word_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

MouseState& mouse_state() {
  static MouseState state;
  return state;
}

MouseTarget::MouseTarget(Claim claim, bool prompt)
    : claim_(std::move(claim)), prompt_(prompt), outer_(mouse_state().target) {
  mouse_state().target = this;
}

// Puts back the claim that was in force before, provided this one is still the newest; nested
// scopes so unwind in reverse order.
MouseTarget::~MouseTarget() {
  if (mouse_state().target == this) mouse_state().target = outer_;
}

uint16_t key_box_key(std::string_view name) {
  static const std::array<std::pair<std::string_view, uint16_t>, 11> named = {{
      {"Ins", key::kIns}, {"Del", key::kDel}, {"Enter", key::kEnter}, {"Esc", key::kEsc}, {"Tab", key::kTab},
      {"Home", key::kHome}, {"End", key::kEnd}, {"PgUp", key::kPgUp}, {"PgDn", key::kPgDn},
      {"Ctrl-Enter", key::kCtrlEnter}, {"Ctrl-Esc", key::kCtrlEsc},
  }};
  for (const auto& [text, code] : named)
    if (name == text) return code;
  if (name.size() == 5 && name.substr(0, 4) == "Alt-" && std::isalnum(static_cast<unsigned char>(name[4])))
    return key::alt(static_cast<char>(std::toupper(static_cast<unsigned char>(name[4]))));
  // "F10" gives n = 1, then 10, and so key::f(10); "F13" and "F1x" give 0.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12) return key::f(n);
  }
  return 0;
}

// A key box is "<Name>" and its label: the words after it, one blank apart. The click may be on
// any of it.
uint16_t key_box_at(int row, int column) {
  const std::string line = read_characters(row, 1, 80);
  const size_t at = static_cast<size_t>(column - 1);
  for (size_t open = line.find('<'); open != std::string::npos && open <= at; open = line.find('<', open + 1)) {
    const size_t close = line.find('>', open + 1);
    // Skips "<>" and names longer than 11 characters; the search goes on at the next '<'.
    if (close == std::string::npos || close - open < 2 || close - open > 12) continue;
    const std::string_view name = std::string_view(line).substr(open + 1, close - open - 1);
    if (name.find(' ') != std::string_view::npos) continue;
    size_t end = close;  // the last cell of the box
    // A single blank is bridged when a word follows. In "<Ins> Adds  <Del>" from column 1, the two
    // blanks after "Adds" end the first box at column 10.
    for (size_t i = close + 1; i < line.size(); ++i) {
      if (word_character(line[i]) || line[i] == '-' || line[i] == '/') end = i;
      else if (!(line[i] == ' ' && i + 1 < line.size() && word_character(line[i + 1]))) break;
    }
    if (at <= end) return key_box_key(name);
  }
  return 0;
}

uint16_t mouse_key(const platform::MouseEvent& e, bool in_accept) {
  const auto click = click_of(e);
  if (!click) return 0;
  // A prompt's claim is asked outside accept, the others inside it. A claimed 0 is returned as it
  // is; only nullopt falls through to the rules below.
  if (const MouseTarget* target = mouse_state().target; target && target->prompt() != in_accept)
    if (const auto claimed = target->ask(*click)) return *claimed;
  if (!in_accept || click->kind != MouseClick::Kind::Click) return 0;
  ScreenRecord* rec = current_screen();
  if (!rec || !inside_window(*rec, click->row, click->column)) return 0;
  if (const uint16_t k = key_box_at(click->row, click->column)) return k;
  // The field number counts from 1, so it is checked against the list before it is used as an
  // index.
  const int from = input_state().field_in_progress;
  if (from < 1 || from > static_cast<int>(rec->fields.size())) return 0;
  const FieldEntry& in_progress = rec->fields[static_cast<size_t>(from - 1)];
  // A pause ("Press Enter to Continue") goes on at a click in its window.
  if (in_progress.kind == sl::FieldKind::Pause) return key::kEnter;
  // From one entry field to another: the field in progress completes as Enter completes it.
  if (!is_entry_field(in_progress)) return 0;
  const int to = entry_field_at(*rec, click->row, click->column);
  if (to == 0 || to == from) return 0;
  mouse_state().jump = to;
  return in_progress.kind == sl::FieldKind::TextBox ? kMouseLeave : key::kEnter;
}

// Reading clears the jump, so one click steers one accept at most.
int take_mouse_jump() { return std::exchange(mouse_state().jump, 0); }

void forget_mouse_jump() { mouse_state().jump = 0; }

}  // namespace vd
