// The numeric editor: an entry field edited through its numeric, date, time or pattern picture,
// cell by cell over the picture's digit cells. In calculator mode digits come in at the units cell
// and push the integer digits left; in cursor mode the cursor moves over the digit cells and
// digits overwrite. A numeric picture is shown formatted from the digits after every key (so the
// currency floats and leading zeros stay blank); the other classes show their cells as typed.
// The value is stored on forward completion only.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/picture.h"
#include "runtime/core/place.h"
#include "runtime/screen/field_edit.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/screen_field.h"
#include "runtime/screen/video.h"

namespace vd {

namespace sl = screen_layout;
using namespace field_edit;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class NumericEditor {
 public:
  NumericEditor(ScreenRecord& rec, FieldEntry& entry, int a)
      : rec_(rec), entry_(entry), a_(a), pic_(*entry.picture) {
    flags_ = field_flags(rec, entry);
    at_ = field_cell(rec, entry);
    width_ = pic_.width();
    select_ = select_colour(rec, entry);
    numeric_ = pic_.picture_class() == PictureClass::Numeric;
    for (int i = 0; i < width_; ++i)
      if (pic_.is_digit_cell(i)) digit_cells_.push_back(i);
    for (size_t j = 0; j < digit_cells_.size(); ++j) {
      const int cell = digit_cells_[j];
      if (!numeric_ || cell <= pic_.units_cell()) integer_.push_back(j);
      else if (pic_.decimal_places() > 0 && cell > pic_.point_cell()) decimals_.push_back(j);
    }
    original_ = entry.variable ? to_text(read(*entry.variable)) : std::string("0");
  }

  bool usable() const {
    return !digit_cells_.empty() && pic_.editable() && at_.column + width_ - 1 <= 80 && !integer_.empty();
  }

  int run() {
    if (!usable()) return a_ + 1;
    const EditBuffer buffer(3 * static_cast<size_t>(width_));
    InputState& s = input_state();
    s.changed = false;
    colours_ = colours_of(at_.row, at_.column, width_);
    start();
    if (rec_.complete_all) {
      if (!refuses_zero()) return complete();
      rec_.complete_all = false;
    }
    const bool num_lock = flags_ & sl::kNumLock;
    if (num_lock) num_lock_on(true);
    struct Restore {
      bool on;
      ~Restore() {
        if (on) num_lock_restore();
      }
    } restore{num_lock};
    for (;;) {
      draw();
      if (const auto r = handle(next_key())) return *r;
    }
  }

 private:
  // ---- the state ---------------------------------------------------------------------------

  void start() {
    cells_ = format(original_, pic_);
    digits_.clear();
    for (int cell : digit_cells_) digits_.push_back(is_digit(cells_[static_cast<size_t>(cell)]) ? cells_[static_cast<size_t>(cell)] : ' ');
    negative_ = numeric_ && original_.find('-') != std::string::npos;
    cursor_mode_ = (flags_ & sl::kOvertype) || (!(flags_ & sl::kInsert) && !input_state().insert_mode);
    cleared_ = false;
    home();
  }

  void home() { cursor_ = cursor_mode_ ? 0 : static_cast<int>(integer_.back()); }
  int last() const { return static_cast<int>(digit_cells_.size()) - 1; }
  bool integer_full() const { return is_digit(digits_[integer_.front()]); }

  // The number the digits hold, as text.
  std::string number_text() const {
    std::string t = negative_ ? "-" : "";
    for (size_t j : integer_) t += is_digit(digits_[j]) ? digits_[j] : '0';
    if (!decimals_.empty()) {
      t += '.';
      for (size_t j : decimals_) t += is_digit(digits_[j]) ? digits_[j] : '0';
    }
    return t;
  }

  // What the field shows now.
  std::string shown() const {
    if (numeric_) return format(number_text(), pic_);
    std::string t = cells_;
    for (size_t j = 0; j < digit_cells_.size(); ++j) t[static_cast<size_t>(digit_cells_[j])] = digits_[j];
    return t;
  }

  // The value completion stores, as text.
  std::string value_text() const { return numeric_ ? number_text() : deformat(shown(), pic_); }

  bool is_zero() const {
    const std::string v = value_text();
    return v.find_first_of("123456789") == std::string::npos;
  }
  bool refuses_zero() const { return (flags_ & sl::kRequired) && is_zero(); }

  // ---- showing and leaving --------------------------------------------------------------------

  void draw() {
    write_text(shown(), at_.row, at_.column, select_);
    set_cursor_position(at_.row, at_.column + digit_cells_[static_cast<size_t>(cursor_)]);
    if (cursor_mode_) cursor_normal();
    else cursor_insert();
  }

  void leave(const std::string& value) {
    write_coloured(format(value, pic_), colours_, at_.row, at_.column);
    cursor_hidden();
    if (!(flags_ & (sl::kOvertype | sl::kInsert))) input_state().insert_mode = !cursor_mode_;
  }

  std::optional<int> try_complete() {
    if (refuses_zero()) {
      const PictureClass c = pic_.picture_class();
      if (c == PictureClass::Date || c == PictureClass::Time) {
        error_beep();
        rec_.complete_all = false;
        home();
      } else {
        flash_required(at_.row, at_.column, 1, width_, select_);
      }
      return std::nullopt;
    }
    return complete();
  }

  int complete() {
    std::string value = value_text();
    if (entry_.variable) {
      assign(*entry_.variable, Value::of_text(value));
      value = to_text(read(*entry_.variable));
    }
    leave(value);
    if (!entry_.shown.empty())
      entry_.shown[static_cast<size_t>(std::clamp(entry_.instance, 1, static_cast<int>(entry_.shown.size())) - 1)] =
          format(value, pic_);
    return a_ + 1;
  }

  int backward() {
    leave(original_);
    return a_ - 1;
  }

  // ---- editing ---------------------------------------------------------------------------------

  void changed() { input_state().changed = true; }

  // The cursor moves right; past the last digit cell the field completes when it completes by
  // itself, else the cursor stays (with a beep when asked).
  std::optional<int> right(bool beep_at_end) {
    if (cursor_ < last()) {
      ++cursor_;
      return std::nullopt;
    }
    if (flags_ & sl::kAutoComplete) return try_complete();
    if (beep_at_end) error_beep();
    return std::nullopt;
  }

  std::optional<int> digit(char d) {
    if (cursor_mode_) {
      digits_[static_cast<size_t>(cursor_)] = d;
      changed();
      return right(false);
    }
    if (!cleared_) {
      std::fill(digits_.begin(), digits_.end(), ' ');
      negative_ = false;
      cleared_ = true;
    }
    if (integer_full()) {
      if (!decimals_.empty()) {
        cursor_mode_ = true;
        cursor_ = static_cast<int>(decimals_.front());
        return digit(d);
      }
      error_beep();
      return std::nullopt;
    }
    for (size_t j = 0; j + 1 < integer_.size(); ++j) digits_[integer_[j]] = digits_[integer_[j + 1]];
    digits_[integer_.back()] = d;
    changed();
    if (integer_full() && decimals_.empty() && (flags_ & sl::kAutoComplete)) return try_complete();
    return std::nullopt;
  }

  // The first digit of each run of digit cells (a digit cell that follows a literal cell).
  bool group_start(int j) const { return j == 0 || digit_cells_[static_cast<size_t>(j)] - 1 != digit_cells_[static_cast<size_t>(j) - 1]; }
  int start_of_group(int j) const {
    while (!group_start(j)) --j;
    return j;
  }

  // A literal typed: the cursor jumps past the next literal cell holding it; the digits typed in
  // the current group are right-justified in front of it.
  std::optional<int> literal(uint8_t c) {
    const int cell = digit_cells_[static_cast<size_t>(cursor_)];
    if (cell > 0 && !pic_.is_digit_cell(cell - 1) && pic_.cell_char(cell - 1) == c) return std::nullopt;
    int found = -1;
    for (int p = cell + 1; p < width_ && found < 0; ++p)
      if (!pic_.is_digit_cell(p) && (pic_.cell_char(p) == c || pic_.cell_char(p) == to_upper(c))) found = p;
    if (found < 0) {
      error_beep();
      return std::nullopt;
    }
    if (cursor_mode_) {
      // The group: the digit cells before the literal back to the group's start (a numeric
      // picture's integer digits are one group across the grouping separators).
      int first = start_of_group(cursor_);
      if (numeric_ && cursor_ <= static_cast<int>(integer_.back())) first = static_cast<int>(integer_.front());
      std::vector<size_t> group;
      for (int j = first; j <= last() && digit_cells_[static_cast<size_t>(j)] < found; ++j) group.push_back(static_cast<size_t>(j));
      std::string typed;
      for (size_t j : group)
        if (static_cast<int>(j) < cursor_) typed += digits_[j];
      if (typed.size() < group.size()) typed.insert(0, group.size() - typed.size(), ' ');
      for (size_t i = 0; i < group.size(); ++i) digits_[group[i]] = typed[i];
      changed();
    }
    cursor_mode_ = true;
    int next = -1;
    for (int j = 0; j <= last() && next < 0; ++j)
      if (digit_cells_[static_cast<size_t>(j)] > found) next = j;
    if (next >= 0) cursor_ = next;
    return std::nullopt;
  }

  // A sign typed in a scientific picture: the exponent's when the cursor is in the exponent,
  // else the mantissa's.
  std::optional<int> scientific_sign(bool minus) {
    const int cell = digit_cells_[static_cast<size_t>(cursor_)];
    int target = -1;
    for (int p = 0; p < width_; ++p)
      if (pic_.cell_kind(p) == CellKind::ExponentSign && p < cell) target = p;
    if (target >= 0) {
      cells_[static_cast<size_t>(target)] = minus ? '-' : '+';
    } else {
      for (int p = 0; p < width_ && target < 0; ++p)
        if (pic_.cell_kind(p) == CellKind::Sign) target = p;
      if (target < 0) {
        error_beep();
        return std::nullopt;
      }
      cells_[static_cast<size_t>(target)] = minus ? '-' : ' ';
    }
    changed();
    return std::nullopt;
  }

  std::optional<int> handle(uint16_t k) {
    InputState& s = input_state();
    if (k == key::kShiftSpace) k = ' ';
    if ((k >= '0' && k <= '9') || k == ' ') return digit(k == ' ' ? '0' : static_cast<char>(k));
    if (numeric_ && (k == '-' || k == key::kPadMinus || k == '+' || k == key::kPadPlus)) {
      negative_ = k == '-' || k == key::kPadMinus;
      changed();
      return try_complete();
    }
    if (pic_.picture_class() == PictureClass::Scientific &&
        (k == '-' || k == key::kPadMinus || k == '+' || k == key::kPadPlus))
      return scientific_sign(k == '-' || k == key::kPadMinus);
    switch (k) {
      case key::kEnter:
      case key::kDown: return try_complete();
      case key::kEsc:
        if (s.changed) {
          start();
          s.changed = false;
          return std::nullopt;
        }
        return backward();
      case key::kUp: return backward();
      case key::kBackspace:
        if (cursor_mode_) {
          if (cursor_ == 0) {
            error_beep();
          } else {
            --cursor_;
            digits_[static_cast<size_t>(cursor_)] = '0';
            changed();
          }
        } else {
          for (size_t j = integer_.size() - 1; j > 0; --j) digits_[integer_[j]] = digits_[integer_[j - 1]];
          digits_[integer_.front()] = ' ';
          changed();
        }
        return std::nullopt;
      case key::kLeft:
        cursor_mode_ = true;
        if (cursor_ == 0) error_beep();
        else --cursor_;
        return std::nullopt;
      case key::kRight:
        cursor_mode_ = true;
        return right(true);
      case key::kTab:
      case key::kShiftTab: {
        int to = -1;
        if (k == key::kTab) {
          for (int j = cursor_ + 1; j <= last() && to < 0; ++j)
            if (group_start(j)) to = j;
        } else {
          for (int j = start_of_group(cursor_) - 1; j >= 0 && to < 0; --j)
            if (group_start(j)) to = j;
        }
        if (to < 0) {
          error_beep();
        } else {
          cursor_mode_ = true;
          cursor_ = to;
        }
        return std::nullopt;
      }
      case key::kHome: home(); return std::nullopt;
      case key::kEnd:
        cursor_mode_ = true;
        cursor_ = last();
        return std::nullopt;
      case key::kIns:
        cursor_mode_ = !cursor_mode_;
        if (!cursor_mode_) cursor_ = static_cast<int>(integer_.back());
        return std::nullopt;
      case key::kCtrlHome:
        std::fill(digits_.begin(), digits_.end(), ' ');
        negative_ = false;
        changed();
        home();
        return std::nullopt;
      case key::kCtrlEnd:
        std::fill(digits_.begin() + cursor_, digits_.end(), '0');
        changed();
        return std::nullopt;
      default: break;
    }
    if (k > 0 && k < 256) return literal(static_cast<uint8_t>(k));
    error_beep();
    return std::nullopt;
  }

  ScreenRecord& rec_;
  FieldEntry& entry_;
  int a_;
  const Picture& pic_;
  uint16_t flags_ = 0;
  WindowPosition at_{};
  int width_ = 0;
  uint8_t select_ = 0x70;
  bool numeric_ = false;
  std::vector<int> digit_cells_;           // the picture's digit cells
  std::vector<size_t> integer_, decimals_;  // positions in digit_cells_
  std::string original_, colours_, cells_;
  std::string digits_;  // one per digit cell: a digit, or blank where none was typed
  bool negative_ = false, cursor_mode_ = true, cleared_ = false;
  int cursor_ = 0;  // position in digit_cells_
};

}  // namespace

int edit_numeric(ScreenRecord& rec, FieldEntry& entry, int a) {
  if (!entry.picture) return a + 1;
  return NumericEditor(rec, entry, a).run();
}

}  // namespace vd
