// The declaration notation for screen structures: a procedure writes its screen as the table that
// describes it, and build() lays out exactly the structure bytes, registering the variables,
// constants, pictures and texts the records refer to in an item table (the procedure's own, or
// one the screen keeps for itself).
//
//   using namespace vd::scr;
//   const Screen LEAVE = ScreenBuilder(window(4, 52).at(14, 15).colour(0x4F))
//       .text(1, 1, double_box(3, 50))
//       .paint(2, 51, 2, 2, 0x00).paint(4, 3, 1, 50, 0x00)    // shadow
//       .keep(1, 51, 1, 2).keep(4, 1, 1, 2)                    // corners show what lies beneath
//       .text(2, 8, "Do You Really Want to Exit? (Y/N)")
//       .entry(2, 41)                                           // placeholder: completes at once
//       .entry(2, 43, EXIT_ANSWER, pic::string(1), REQUIRED | UPPER_CASE)
//       .build();
//
// Rows and columns are window-relative. A field's colour is the window's unless colour(c) is
// given; options combine with |: flags, colour(c), select_colour(c), help("TOPIC"), escape_to(n),
// message("text"), hot_key(code). Texts are stored run-length coded when that is shorter; the
// byte 0 in a text is a transparent cell. Fields between repeat(...) and end_repeat() are
// repeated; menu items follow their menu.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/picture.h"
#include "runtime/core/picture_builder.h"
#include "runtime/core/place.h"
#include "runtime/screen/screen_field.h"
#include "runtime/screen/screen_structure.h"

namespace vd::scr {

// Field flags, by what they do.
inline constexpr uint16_t FROM_MAP = 0x0001;       // colour of the cell underneath (a paint's)
inline constexpr uint16_t BLINK = 0x0002, REVERSE = 0x0004, BRIGHT = 0x0008;
inline constexpr uint16_t KEEP_UNDER = 0x0010;     // paint: the cells underneath stay
inline constexpr uint16_t SELECT_FROM_COLOUR = 0x0040;
inline constexpr uint16_t REQUIRED = 0x0100;       // entry, text box: blanks refused
inline constexpr uint16_t WRAP = 0x0100;           // menu, point: movement wraps around
inline constexpr uint16_t UPPER_CASE = 0x0200, LEFT_JUSTIFY = 0x0400, NUM_LOCK = 0x0800;
inline constexpr uint16_t AUTO_COMPLETE = 0x1000;  // entry: completes past its last position
inline constexpr uint16_t IMMEDIATE = 0x1000;      // menu: a hot letter selects at once
inline constexpr uint16_t OVERTYPE = 0x2000, INSERT = 0x4000;

// A field's flags and the other things a table row may give.
struct Options {
  uint16_t flags = 0;
  std::optional<uint8_t> colour, select;
  std::optional<std::string> help, message;
  std::optional<int> escape;
  std::optional<uint16_t> hot_key;

  Options() = default;
  Options(unsigned f) : flags(static_cast<uint16_t>(f)) {}  // NOLINT: flags stand for options
};
Options operator|(Options a, const Options& b);
Options colour(uint8_t c);
Options select_colour(uint8_t c);
Options help(std::string_view topic);
Options escape_to(int field_number);
Options message(std::string_view text);
Options hot_key(uint16_t key_code);

// A variable (or constant) a record refers to: a place registered in the screen's item table, or
// an item reference already made (a program item).
struct Var {
  Var(const Place& p) : place(p) {}  // NOLINT
  Var(ItemRef r) : ref(r) {}         // NOLINT
  std::optional<Place> place;
  ItemRef ref;
};

// A picture a record refers to.
struct Pic {
  Pic(const Picture& p) : picture(p) {}            // NOLINT
  Pic(const pic::Layout& p) : picture(p.build()) {}  // NOLINT
  Pic(ItemRef r) : ref(r) {}                       // NOLINT
  std::optional<Picture> picture;
  ItemRef ref;
};

// Several rows of text written one below the other (a box, a shaded panel).
struct TextImage {
  std::vector<std::string> rows;
};
enum class BoxStyle { Single, Double, DoubleSides };
// A frame of rows x columns; the inside is transparent.
TextImage box(int rows, int columns, BoxStyle style);
inline TextImage single_box(int rows, int columns) { return box(rows, columns, BoxStyle::Single); }
inline TextImage double_box(int rows, int columns) { return box(rows, columns, BoxStyle::Double); }
// rows x columns of one character (0xB2 is the shaded background).
TextImage fill(int rows, int columns, char c);
// A line of n copies of a character (0xC4 a single line).
std::string line(int n, char c = static_cast<char>(0xC4));

class WindowSpec {
 public:
  WindowSpec(int rows, int columns) : rows_(rows), columns_(columns) {}
  WindowSpec& at(int row, int column);
  WindowSpec& at(Var row, Var column);
  WindowSpec& colour(uint8_t c);
  WindowSpec& default_colour();   // the colour in effect, not colour(c)
  WindowSpec& blink();
  WindowSpec& bright();
  WindowSpec& reverse();
  WindowSpec& no_clear();         // the cells underneath stay visible
  WindowSpec& border(uint8_t c);  // 0..15
  WindowSpec& help(std::string_view topic);

 private:
  friend class ScreenBuilder;
  int rows_, columns_;
  uint8_t colour_ = 0x07, border_ = 0xFF;
  uint16_t flags_ = 0;
  std::optional<Var> row_, column_;
  std::optional<int> const_row_, const_column_;
  std::optional<std::string> help_;
};
inline WindowSpec window(int rows, int columns) { return WindowSpec(rows, columns); }
inline WindowSpec full_screen() { return WindowSpec(0, 0); }

class ScreenBuilder {
 public:
  // Items go into `items` when given (the procedure's table), else into a table of the screen's own.
  explicit ScreenBuilder(const WindowSpec& shape, ItemTable* items = nullptr);

  // Constant texts (one string record per row).
  ScreenBuilder& text(int row, int column, std::string_view text, Options o = {});
  ScreenBuilder& text(int row, int column, const TextImage& image, Options o = {});
  // Display fields: a text of `length` characters, or a value shown through a picture.
  ScreenBuilder& display(int row, int column, int length, Options o = {});
  ScreenBuilder& display(int row, int column, Pic picture, Options o = {});
  // Coloured areas; keep() leaves the cells exactly as they were beneath the window.
  ScreenBuilder& paint(int row, int column, int rows, int columns, uint8_t colour, Options o = {});
  ScreenBuilder& keep(int row, int column, int rows, int columns);

  // Accept fields. An entry without variable is a placeholder.
  ScreenBuilder& entry(int row, int column, Options o = {});
  ScreenBuilder& entry(int row, int column, Var variable, Pic picture, Options o = {});
  ScreenBuilder& menu(int row, int column, Var variable, Pic picture, Options o = {});
  ScreenBuilder& item(int row, int column, std::string_view text, Options o = {});
  ScreenBuilder& item(int row, int column, Pic picture, Options o = {});  // a pictured item
  ScreenBuilder& pause(int row, int column, std::string_view prompt, Options o = {});
  ScreenBuilder& point(int row, int column, int rows, int columns, Options o = {});
  ScreenBuilder& text_box(int row, int column, int rows, int columns, Var variable, Options o = {});

  // Repeats: the fields until end_repeat() are shown count_down x count_across times.
  ScreenBuilder& repeat(int count_down, int count_across, int row_step, int column_step);
  ScreenBuilder& repeat(int count_down, int count_across, int row_step, int column_step, Var index);
  ScreenBuilder& end_repeat();

  // Binds the last record's screen value to a handle.
  ScreenBuilder& bind(ScreenField& field);

  Screen build();

 private:
  size_t begin_record(screen_layout::FieldKind kind, uint16_t flags, const Options& o, int row, int column);
  uint8_t* at(size_t offset) { return bytes_.data() + offset; }
  void put_ref(size_t offset, ItemRef ref);
  void put_text(size_t offset, std::string_view coded);  // into the pool, 3-byte offset
  ItemRef var_ref(const Var& v);
  ItemRef pic_ref(const Pic& p);
  ItemRef text_ref(const std::optional<std::string>& text);
  void accept_common(size_t offset, const Options& o, ItemRef picture, ItemRef variable);
  ItemRef current_repeat() const;

  ItemTable* items_;
  std::shared_ptr<ItemTable> own_items_;
  uint8_t colour_;
  std::vector<uint8_t> bytes_;
  std::vector<size_t> offsets_;
  int accepts_ = 0;
  std::optional<size_t> menu_;  // the menu whose items are being added
  struct OpenRepeat {
    size_t offset;
    ItemRef ref;
    int accepts_before;
    ItemRef index;
  };
  std::optional<OpenRepeat> repeat_;
  struct ClosedRepeat {
    size_t offset;
    int last_inside;
  };
  std::vector<ClosedRepeat> closed_repeats_;
  std::vector<std::pair<ScreenField*, size_t>> binds_;
};

}  // namespace vd::scr
