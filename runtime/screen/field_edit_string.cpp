// The string editor: an entry field whose variable is a string (or a numeric variable shown
// through a string picture, edited as text). The value may be longer than the field; the visible
// part then moves sideways only as far as needed to keep the cursor inside it.
#include <algorithm>
#include <string>

#include "runtime/core/place.h"
#include "runtime/screen/field_edit.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/screen_field.h"
#include "runtime/screen/video.h"

namespace vd {

namespace sl = screen_layout;
using namespace field_edit;

namespace {

// Edits value_, a copy of the variable padded with blanks to length_, and touches the variable
// only in complete(). run() repeats draw, next_key and handle; a handler returns nullopt to go on
// editing or the next field number to leave. Edits keep the size of value_ constant, so pos_ can
// index it without further checks.
class StringEditor {
 public:
  StringEditor(ScreenRecord& rec, FieldEntry& entry, int a) : rec_(rec), entry_(entry), a_(a) {
    const FieldRecord f = rec.screen.field(entry.record);
    flags_ = f.flags();
    var_ = entry.variable;
    numeric_ = var_ && !is_text_type(var_->shape().type);
    const int pic_width = entry.picture ? entry.picture->width() : 0;
    // A text variable sets the length by its own shape. A numeric one, or a field without a
    // variable, takes the picture's width, which is 0 without a picture.
    length_ = numeric_ || !var_ ? pic_width : var_->shape().length;
    at_ = field_cell(rec, entry);
    // Columns count from 1, so a field at column 75 has at most 80 - 75 + 1 = 6 cells.
    width_ = std::min(field_value_width(rec, entry.record), 80 - at_.column + 1);
    if (numeric_ || width_ <= 0) width_ = std::min(pic_width, 80 - at_.column + 1);
    // Keeps the window no wider than the value. The inner max keeps the upper bound from falling
    // below 0, which clamp requires.
    width_ = std::clamp(width_, 0, std::max(length_, 0));
    select_ = select_colour(rec, entry);
    colours_ = colours_of(at_.row, at_.column, width_);
    value_ = var_ ? to_text(read(*var_)) : std::string();
    value_.resize(static_cast<size_t>(std::max(length_, 0)), ' ');
    // Done before undo_ is taken, so Esc brings back the upper-case text.
    if (flags_ & sl::kUpperCase)
      for (char& c : value_) c = static_cast<char>(to_upper(static_cast<uint8_t>(c)));
    undo_ = value_;
  }

  int run() {
    InputState& s = input_state();
    s.changed = false;
    // Leaves before any editing, as the code below calls value_.back() and indexes at pos_, which
    // need at least one character.
    if (length_ <= 0) return a_ + 1;
    // Counts value_ and undo_: a 30-character field reserves 60 bytes.
    const EditBuffer buffer(2 * static_cast<size_t>(length_));
    if (rec_.complete_all) {
      if (!((flags_ & sl::kRequired) && is_blank(value_))) return complete();
      rec_.complete_all = false;
    }
    for (;;) {
      draw();
      const uint16_t k = next_key();
      if (const auto r = handle(k)) return *r;
    }
  }

 private:
  int last() const { return length_ - 1; }

  void draw() {
    // Scrolls by the least amount that shows the cursor. With width 10 and offset 0, moving to
    // position 10 gives offset 1, showing positions 1 to 10.
    if (pos_ < offset_) offset_ = pos_;
    if (pos_ >= offset_ + width_) offset_ = pos_ - width_ + 1;
    write_text(value_.substr(static_cast<size_t>(offset_), static_cast<size_t>(width_)), at_.row, at_.column, select_);
    set_cursor_position(at_.row, at_.column + pos_ - offset_);
    show_insert_cursor(numeric_);
  }

  // Leaves the field showing `text` from position 0 in the colours it had before editing.
  void leave(const std::string& text) {
    std::string shown = text.substr(0, static_cast<size_t>(width_));
    shown.resize(static_cast<size_t>(width_), ' ');
    write_coloured(shown, colours_, at_.row, at_.column);
    cursor_hidden();
  }

  // Nothing is assigned on this way out; the variable keeps the value it had.
  int backward(bool drop_changes) {
    if (drop_changes) value_ = undo_;
    leave(value_);
    return a_ - 1;
  }

  // Forward completion; nullopt when a required field is blank and editing goes on.
  std::optional<int> try_complete() {
    if ((flags_ & sl::kRequired) && is_blank(value_)) {
      flash_required(at_.row, at_.column, 1, width_, select_);
      return std::nullopt;
    }
    return complete();
  }

  int complete() {
    if (flags_ & sl::kLeftJustify) {
      // With length 5, "  AB " becomes "AB   "; an all-blank value stays all blank.
      const size_t first = value_.find_first_not_of(' ');
      value_ = first == std::string::npos ? std::string() : value_.substr(first);
      value_.resize(static_cast<size_t>(length_), ' ');
    }
    std::string shown = value_;
    if (var_) {
      assign(*var_, Value::of_text(numeric_ ? clip(value_) : value_));
      // Read back after the assignment, so the field shows what the variable now holds rather than
      // what was typed.
      shown = to_text(read(*var_));
      if (numeric_ && entry_.picture) shown = format(shown, *entry_.picture);
    }
    leave(shown);
    // The instance counts from 1 and is clamped to the list: with 3 entries, instance 0 goes to
    // index 0 and instance 5 to index 2.
    if (!entry_.shown.empty())
      entry_.shown[static_cast<size_t>(std::clamp(entry_.instance, 1, static_cast<int>(entry_.shown.size())) - 1)] = shown;
    return a_ + 1;
  }

  void mark_changed() { input_state().changed = true; }

  // The move after a character: one right; past the last position the field completes when it
  // completes by itself.
  std::optional<int> advance(bool beep_at_end) {
    if (pos_ < last()) {
      ++pos_;
      return std::nullopt;
    }
    if (flags_ & sl::kAutoComplete) return try_complete();
    if (beep_at_end) error_beep();
    return std::nullopt;
  }

  std::optional<int> put_char(uint8_t c) {
    if (flags_ & sl::kUpperCase) c = to_upper(c);
    // Tests the single character, not its place in the number. A blank is refused too.
    if (numeric_ && !((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E')) {
      error_beep();
      return std::nullopt;
    }
    if (input_state().insert_mode) {
      // Inserting drops the last character, so it must be blank. "AB  " with X typed at position 1
      // becomes "AXB ".
      if (value_.back() != ' ') {
        error_beep();
        return std::nullopt;
      }
      value_.pop_back();
      value_.insert(static_cast<size_t>(pos_), 1, static_cast<char>(c));
    } else {
      value_[static_cast<size_t>(pos_)] = static_cast<char>(c);
    }
    mark_changed();
    return advance(false);
  }

  // The blank added at the end keeps the length constant.
  void delete_at(int p) {
    value_.erase(static_cast<size_t>(p), 1);
    value_.push_back(' ');
    mark_changed();
  }

  // Gives 0 for a blank value and length_ for a full one, which is one past the last position, so
  // callers must cap it.
  int after_last_non_blank() const {
    const size_t n = value_.find_last_not_of(' ');
    return n == std::string::npos ? 0 : static_cast<int>(n) + 1;
  }

  std::optional<int> handle(uint16_t k) {
    InputState& s = input_state();
    // Translated ahead of the character test so that these keys are typed like their plain
    // characters.
    if (k == key::kPadPlus) k = '+';
    else if (k == key::kPadMinus) k = '-';
    else if (k == key::kShiftSpace) k = ' ';
    if (k > 0 && k < 256) return put_char(static_cast<uint8_t>(k));
    switch (k) {
      case key::kEnter:
      case key::kDown: return try_complete();
      case key::kEsc:
        // The first Esc after a change restores the text and clears the flag; the next one leaves
        // the field.
        if (s.changed) {
          value_ = undo_;
          pos_ = 0;
          s.changed = false;
          return std::nullopt;
        }
        return backward(false);
      case key::kUp: return backward(true);
      case key::kBackspace:
        if (pos_ == 0) return std::nullopt;
        // Insert mode closes the gap, while overtype only blanks the character to the left.
        if (s.insert_mode) delete_at(pos_ - 1);
        else value_[static_cast<size_t>(pos_ - 1)] = ' ';
        --pos_;
        mark_changed();
        return std::nullopt;
      case key::kDel:
        delete_at(pos_);
        return std::nullopt;
      // Opens a blank at the cursor in either mode, and the cursor stays on it.
      case key::kPadStar:
        if (value_.back() != ' ') {
          error_beep();
          return std::nullopt;
        }
        value_.pop_back();
        value_.insert(static_cast<size_t>(pos_), 1, ' ');
        mark_changed();
        return std::nullopt;
      case key::kTab: {
        if (pos_ >= last()) {
          error_beep();
          return std::nullopt;
        }
        // Tab stops lie at multiples of 8: positions 3 and 7 go to 8, and 8 goes to 16.
        const int next = (pos_ / 8 + 1) * 8;
        if (next <= last()) pos_ = next;
        else if (flags_ & sl::kAutoComplete) return try_complete();
        else pos_ = last();
        return std::nullopt;
      }
      case key::kShiftTab:
      case key::kLeft:
        // Shift+Tab goes to the previous stop: from 20 to 16, from 16 to 8, and from 8 or less to
        // 0.
        if (pos_ == 0) error_beep();
        else if (k == key::kLeft) --pos_;
        else pos_ = pos_ <= 8 ? 0 : (pos_ - 1) / 8 * 8;
        return std::nullopt;
      case key::kRight: return advance(true);
      case key::kHome:
        // Goes to the first visible position, or to 0 when already there; draw then scrolls back.
        pos_ = pos_ != offset_ ? offset_ : 0;
        return std::nullopt;
      case key::kEnd: {
        const int end = std::min(after_last_non_blank(), last());
        const int last_visible = offset_ + width_ - 1;
        // Stops at the window's right edge first if the text runs on. With width 10, offset 0 and
        // 25 characters in a length of 30, End goes to 9, then to 25.
        pos_ = (last_visible < end && pos_ != last_visible) ? last_visible : end;
        return std::nullopt;
      }
      case key::kIns:
        s.insert_mode = !s.insert_mode;
        return std::nullopt;
      case key::kCtrlHome:
        value_.assign(value_.size(), ' ');
        pos_ = 0;
        mark_changed();
        return std::nullopt;
      case key::kCtrlEnd:
        std::fill(value_.begin() + pos_, value_.end(), ' ');
        mark_changed();
        return std::nullopt;
      // Skips blanks, then the word before them, ending on its first character or at 0.
      case key::kCtrlLeft:
        while (pos_ > 0 && value_[static_cast<size_t>(pos_ - 1)] == ' ') --pos_;
        while (pos_ > 0 && value_[static_cast<size_t>(pos_ - 1)] != ' ') --pos_;
        return std::nullopt;
      case key::kCtrlRight: {
        int p = pos_;
        while (p < last() && value_[static_cast<size_t>(p)] != ' ') ++p;
        while (p < last() && value_[static_cast<size_t>(p)] == ' ') ++p;
        // A blank here means that no further word follows, so the cursor stays.
        if (value_[static_cast<size_t>(p)] != ' ') pos_ = p;
        return std::nullopt;
      }
      case key::ctrl('\\'): {
        if (flags_ & sl::kUpperCase) {
          error_beep();
          return std::nullopt;
        }
        auto& c = reinterpret_cast<uint8_t&>(value_[static_cast<size_t>(pos_)]);
        const uint8_t up = to_upper(c);
        // A character that upper-casing changes was lower case and becomes upper; any other is
        // passed to to_lower. The cursor advances either way.
        c = up != c ? up : to_lower(c);
        mark_changed();
        return advance(false);
      }
      default: break;
    }
    // Outside normal mode these keys also leave the field: the first two backward, dropping
    // changes, the rest forward. In normal mode they fall through to the beep.
    if (!s.normal_mode) {
      if (k == key::kCtrlEsc || k == key::ctrl('Q')) return backward(true);
      if (k == key::kCtrlEnter || k == key::ctrl('F') || k == key::ctrl('P') || k == key::ctrl('S') ||
          k == key::ctrl('U') || k == key::ctrl('X'))
        return try_complete();
    }
    error_beep();
    return std::nullopt;
  }

  ScreenRecord& rec_;
  FieldEntry& entry_;
  int a_;
  uint16_t flags_ = 0;
  const Place* var_ = nullptr;
  bool numeric_ = false;
  int length_ = 0, width_ = 0;
  WindowPosition at_{};
  uint8_t select_ = 0x70;
  std::string colours_, value_, undo_;
  // The cursor's position in value_ and the first position shown; draw brings offset_ into line
  // with pos_.
  int pos_ = 0, offset_ = 0;
};

}  // namespace

int edit_string(ScreenRecord& rec, FieldEntry& entry, int a) { return StringEditor(rec, entry, a).run(); }

}  // namespace vd
