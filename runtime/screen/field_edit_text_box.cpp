// The text box editor: the variable's text laid out in rows of the box's width, as many rows as
// the text needs; the box shows `rows` of them and scrolls to keep the cursor inside.
#include <algorithm>
#include <string>

#include "runtime/core/place.h"
#include "runtime/screen/field_edit.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/mouse.h"
#include "runtime/screen/screen_field.h"
#include "runtime/screen/video.h"

namespace vd {

namespace sl = screen_layout;
using namespace field_edit;

namespace {

// Holds one editing session on one field: the constructor takes geometry, colours and text from
// the entry, and run() loops over draw and handle until a key gives a result. An empty optional
// from handle or its helpers means keep editing; a value ends the loop and becomes the result of
// run(). The text is one flat string, and rows and columns are computed from pos_.
class TextBoxEditor {
 public:
  TextBoxEditor(ScreenRecord& rec, FieldEntry& entry, int a) : rec_(rec), entry_(entry), a_(a) {
    const FieldRecord f = rec.screen.field(entry.record);
    flags_ = f.flags();
    rows_ = f.byte(sl::kBoxRows);
    columns_ = f.byte(sl::kBoxColumns);
    at_ = field_cell(rec, entry);
    select_ = select_colour(rec, entry);
    const int length = entry.variable ? entry.variable->shape().length : rows_ * columns_;
    undo_ = entry.variable ? to_text(read(*entry.variable)) : std::string();
    // The text is cut or padded to the field's length here and keeps that size through every edit,
    // so positions 0 to length() - 1 stay valid.
    undo_.resize(static_cast<size_t>(std::max(length, 0)), ' ');
    if (flags_ & sl::kUpperCase)
      for (char& c : undo_) c = static_cast<char>(to_upper(static_cast<uint8_t>(c)));
    // undo_ is upper-cased before the copy, so the text Esc brings back also obeys the upper-case
    // flag.
    text_ = undo_;
  }

  int run() {
    InputState& s = input_state();
    s.changed = false;
    // With no text or no box there is nothing to edit. The test must come before anything that
    // divides by columns_ or looks at the last character, as row() and insert_blank_at() do.
    if (text_.empty() || rows_ == 0 || columns_ == 0) return a_ + 1;
    const EditBuffer buffer(2 * text_.size());
    // The box's original colours are taken before the first draw paints over them. They are also
    // needed when complete_all skips the editing, because complete() calls leave(), which reads
    // one entry per row.
    for (int r = 0; r < rows_; ++r) colours_.push_back(colours_of(at_.row + r, at_.column, columns_));
    if (rec_.complete_all) {
      if (!((flags_ & sl::kRequired) && is_blank(text_))) return complete();
      // A required box that is still blank stops the automatic completion, and the user edits it
      // as usual.
      rec_.complete_all = false;
    }
    for (;;) {
      draw();
      if (const auto r = handle(next_key())) return *r;
    }
  }

 private:
  int length() const { return static_cast<int>(text_.size()); }
  // Rounds up, so a partly filled last row counts: 50 characters in 20 columns give 3 rows.
  int total_rows() const { return (length() + columns_ - 1) / columns_; }
  int row() const { return pos_ / columns_; }
  int column() const { return pos_ % columns_; }
  // The clamp matters on a short last row. With 50 characters in 20 columns, row 2 column 15 would
  // be position 55 and becomes 49, which is column 9.
  void go(int row, int column) { pos_ = std::clamp(row * columns_ + column, 0, length() - 1); }
  // Pads with blanks, and a row beyond the text comes back all blank, so every screen row of the
  // box is fully overwritten.
  std::string row_text(int r) const {
    const size_t from = static_cast<size_t>(r) * static_cast<size_t>(columns_);
    std::string t = from < text_.size() ? text_.substr(from, static_cast<size_t>(columns_)) : std::string();
    t.resize(static_cast<size_t>(columns_), ' ');
    return t;
  }

  void draw() {
    if (row() < top_) top_ = row();
    // Scrolls just far enough to show the cursor: with 3 rows shown from row 0, a cursor on row 3
    // sets top_ to 1.
    if (row() >= top_ + rows_) top_ = row() - rows_ + 1;
    for (int r = 0; r < rows_; ++r) write_text(row_text(top_ + r), at_.row + r, at_.column, select_);
    set_cursor_position(at_.row + row() - top_, at_.column + column());
    show_insert_cursor(false);
  }

  // Shows the text from its first row again, whatever the scroll position was, in the colours
  // saved by run().
  void leave() {
    for (int r = 0; r < rows_; ++r) write_coloured(row_text(r), colours_[static_cast<size_t>(r)], at_.row + r, at_.column);
    cursor_hidden();
  }

  std::optional<int> try_complete() {
    if ((flags_ & sl::kRequired) && is_blank(text_)) {
      flash_required(at_.row, at_.column, rows_, columns_, select_);
      return std::nullopt;
    }
    return complete();
  }

  int complete() {
    if (entry_.variable) assign(*entry_.variable, Value::of_text(text_));
    leave();
    return a_ + 1;
  }

  void changed() { input_state().changed = true; }

  // Steps one position on, running over row ends because the text is flat. On the last position an
  // auto-complete box tries to complete; otherwise the caller chooses whether to beep.
  std::optional<int> right(bool beep_at_end) {
    if (pos_ < length() - 1) {
      ++pos_;
      return std::nullopt;
    }
    if (flags_ & sl::kAutoComplete) return try_complete();
    if (beep_at_end) error_beep();
    return std::nullopt;
  }

  bool insert_blank_at(int p) {
    // The blank pushed out at the end must be a real blank, so an insertion never drops a typed
    // character. "AB  " with a blank inserted at 1 becomes "A B ", and "ABCD" is refused.
    if (text_.back() != ' ') return false;
    text_.pop_back();
    text_.insert(static_cast<size_t>(p), 1, ' ');
    return true;
  }
  // Closes the gap across all following rows, not just the current one, and adds a blank at the
  // end to keep the length.
  void delete_at(int p) {
    text_.erase(static_cast<size_t>(p), 1);
    text_.push_back(' ');
  }

  std::optional<int> put_char(uint8_t c) {
    if (flags_ & sl::kUpperCase) c = to_upper(c);
    // In insert mode a blank is opened at the cursor first and then overwritten below. If the text
    // is full, the key is refused and nothing changes.
    if (input_state().insert_mode && !insert_blank_at(pos_)) {
      error_beep();
      return std::nullopt;
    }
    text_[static_cast<size_t>(pos_)] = static_cast<char>(c);
    changed();
    return right(false);
  }

  std::optional<int> handle(uint16_t k) {
    InputState& s = input_state();
    if (k == key::kShiftSpace) k = ' ';
    // Codes 1 to 255 are entered as text before any key is looked up, so the comparisons below see
    // only codes outside that range.
    if (k > 0 && k < 256) return put_char(static_cast<uint8_t>(k));
    const int r = row(), c = column(), last_row = total_rows() - 1;
    // A key the procedure alerted arrives as Enter: it completes the box wherever the cursor is,
    // as it completes every other field, so Ctrl-Enter saves a form from its notes.
    if (k == key::kEnter && s.alert) return try_complete();
    if (k == kMouseLeave) return try_complete();  // a click on another field
    switch (k) {
      case key::kEnter:
      case key::kDown:
        if (r < last_row) {
          go(r + 1, k == key::kEnter ? 0 : c);
        } else if (c == 0) {
          // Enter or Down completes only from column 0 of the last row. Elsewhere on that row the
          // first press moves to column 0 and a second one completes.
          return try_complete();
        } else {
          if (k == key::kDown) error_beep();
          go(r, 0);
        }
        return std::nullopt;
      case key::kUp:
        if (r == 0) error_beep();
        else go(r - 1, c);
        return std::nullopt;
      case key::kLeft:
        if (pos_ == 0) error_beep();
        else --pos_;
        return std::nullopt;
      case key::kRight: return right(true);
      case key::kTab:
        // Tab stops lie every 10 columns: from column 7 to 10, from 10 to 20. In a box of 20
        // columns, a Tab from column 10 on beeps.
        if ((c / 10 + 1) * 10 < columns_) go(r, (c / 10 + 1) * 10);
        else error_beep();
        return std::nullopt;
      case key::kShiftTab:
        // Subtracting 1 first makes a cursor already on a stop go to the one before: column 20
        // goes to 10, column 13 also to 10.
        if (c == 0) error_beep();
        else go(r, (c - 1) / 10 * 10);
        return std::nullopt;
      case key::kHome: {
        const std::string t = row_text(r);
        const size_t first = t.find_first_not_of(' ');
        const int to = first == std::string::npos ? 0 : static_cast<int>(first);
        // Goes to the first character that is not blank, or to column 0 if the cursor is already
        // there, so repeated presses alternate between the two.
        go(r, c != to ? to : 0);
        return std::nullopt;
      }
      case key::kEnd: {
        const std::string t = row_text(r);
        const size_t lastc = t.find_last_not_of(' ');
        // Goes just past the last character that is not blank. A full row has no such column and a
        // blank row has no such character; both go to the last column.
        go(r, lastc == std::string::npos || static_cast<int>(lastc) + 1 >= columns_ ? columns_ - 1 : static_cast<int>(lastc) + 1);
        return std::nullopt;
      }
      case key::kPgUp: go(std::max(r - rows_, 0), c); return std::nullopt;
      case key::kPgDn: go(std::min(r + rows_, last_row), c); return std::nullopt;
      case key::kCtrlPgUp: go(0, c); return std::nullopt;
      case key::kCtrlPgDn: go(last_row, c); return std::nullopt;
      case key::kBackspace:
        if (pos_ == 0) return std::nullopt;
        --pos_;
        if (s.insert_mode) delete_at(pos_);
        else text_[static_cast<size_t>(pos_)] = ' ';
        changed();
        return std::nullopt;
      case key::kDel:
        delete_at(pos_);
        changed();
        return std::nullopt;
      case key::kPadStar:
        if (insert_blank_at(pos_)) changed();
        else error_beep();
        return std::nullopt;
      case key::kCtrlHome:
      case key::kCtrlEnd: {
        const int from = k == key::kCtrlHome ? r * columns_ : pos_;
        // The last row may be shorter than the box, so the end is limited to the text's length.
        const int to = std::min((r + 1) * columns_, length());
        for (int p = from; p < to; ++p) text_[static_cast<size_t>(p)] = ' ';
        changed();
        return std::nullopt;
      }
      case key::kCtrlLeft:
        while (pos_ > 0 && text_[static_cast<size_t>(pos_ - 1)] == ' ') --pos_;
        while (pos_ > 0 && text_[static_cast<size_t>(pos_ - 1)] != ' ') --pos_;
        return std::nullopt;
      case key::kCtrlRight: {
        int p = pos_;
        while (p < length() - 1 && text_[static_cast<size_t>(p)] != ' ') ++p;
        while (p < length() - 1 && text_[static_cast<size_t>(p)] == ' ') ++p;
        // Moves only if the search ended on a character; when just blanks follow, the cursor stays
        // where it is.
        if (text_[static_cast<size_t>(p)] != ' ') pos_ = p;
        return std::nullopt;
      }
      case key::ctrl('\\'): {
        const auto ch = static_cast<uint8_t>(text_[static_cast<size_t>(pos_)]);
        const uint8_t up = to_upper(ch);
        // Switches case: a character that upper-casing leaves unchanged is lower-cased instead.
        text_[static_cast<size_t>(pos_)] = static_cast<char>(up != ch ? up : to_lower(ch));
        changed();
        return right(false);
      }
      case key::kShiftPadPlus:
        if (r == 0) {
          error_beep();
          return std::nullopt;
        }
        // Copies the character directly above, one row back in the flat text; row 0 was turned
        // away because it has none.
        text_[static_cast<size_t>(pos_)] = text_[static_cast<size_t>(pos_ - columns_)];
        changed();
        return right(false);
      case key::kIns: s.insert_mode = !s.insert_mode; return std::nullopt;
      case key::kEsc:
        // The first Esc after a change restores the starting text and stays in the box. With
        // nothing changed, Esc leaves without assigning the variable.
        if (s.changed) {
          text_ = undo_;
          pos_ = top_ = 0;
          s.changed = false;
          return std::nullopt;
        }
        leave();
        return a_ - 1;
      default: break;
    }
    error_beep();
    return std::nullopt;
  }

  ScreenRecord& rec_;
  FieldEntry& entry_;
  int a_;
  uint16_t flags_ = 0;
  int rows_ = 0, columns_ = 0;
  WindowPosition at_{};
  uint8_t select_ = 0x70;
  std::string undo_, text_;
  std::vector<std::string> colours_;
  // pos_ is the cursor's index in text_; top_ is the text row shown on the box's first line.
  int pos_ = 0, top_ = 0;
};

}  // namespace

int edit_text_box(ScreenRecord& rec, FieldEntry& entry, int a) { return TextBoxEditor(rec, entry, a).run(); }

}  // namespace vd
