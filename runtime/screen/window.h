// The window stack: open_screen draws a screen structure and makes it the current screen,
// close_screen takes it away and restores what lay beneath; a procedure's screens close when it
// returns. The global display state (default colour, hue, border-set flag, current area) lives
// here too, with the stack, in one state struct that tests start from with reset().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/screen/screen_structure.h"
#include "runtime/screen/video.h"

namespace vd {

// An area of the screen: 1-based row and column, height and width.
struct Area {
  int row = 1, column = 1, rows = 0, columns = 0;
  friend bool operator==(const Area&, const Area&) = default;
};

// The entry of one accept field, made when its screen opens, in structure order.
struct FieldEntry {
  int number = 0;                  // the accept field number, 1-based
  size_t record = 0;               // index of the field record in the structure
  screen_layout::FieldKind kind{};
  bool visited = false;
  const Place* variable = nullptr;   // the field's variable (a pause: none)
  const Picture* picture = nullptr;
  int instance = 1;                  // the current instance of a field in a repeat
  std::vector<std::string> shown;    // a field in a repeat: what each instance last showed
  std::vector<size_t> menu_items;    // a menu: the indices of its item records
};

// One open screen.
struct ScreenRecord {
  ScreenRecord() = default;
  ScreenRecord(const ScreenRecord&) = delete;
  ScreenRecord& operator=(const ScreenRecord&) = delete;
  ~ScreenRecord();

  Screen screen;
  std::vector<FieldEntry> fields;
  size_t current_position = 0;  // index into fields of the current accept field
  int current_field = 1;
  int last_completed = 0;
  bool repeat_step = false;
  bool complete_all = false;
  size_t last_record = 0;       // the field record last processed
  uint8_t colour = 0x07;        // resolved
  uint8_t border = 0xFF;        // the border colour index (0xFF: leave it)
  std::string help_topic, field_help_topic;
  std::optional<SaveBlock> save;  // none for a full-screen structure
  int origin_row = 1, origin_column = 1;
  int height = 25, width = 80;
  size_t counted = 0;           // bytes of conventional memory the record and its list hold
};

struct WindowState {
  uint8_t default_colour = 0x07;
  uint8_t hue = 0;
  bool hue_active = false;
  bool border_set = false;
  Area area{1, 1, 0, 0};  // the current area
  std::vector<std::unique_ptr<ScreenRecord>> stack;

  void reset();
};
WindowState& window_state();

// The screen on top of the stack, nullptr when none is open.
ScreenRecord* current_screen();
// True when `screen` is the structure of the current screen.
bool is_current(const ScreenData* screen);

// Opens and draws the structure; it becomes the current screen. Halts with 8 when memory for the
// screen record or its save-under area cannot be had. The console is told, so that work done
// before the next wait for a key shows the screen first.
void open_screen(const Screen& screen);
// Closes the structure when it is the current screen; otherwise nothing happens.
void close_screen(const Screen& screen);
// Closes the current screen, whatever it is.
void close_current_screen();

// Installs the call hooks through which a returning procedure closes the screens it left open,
// newest first. open_screen installs them on first use.
void install_screen_call_hooks();

// The rules, for the engine and for tests.
struct WindowPosition {
  int row, column;
  friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};
// Where a window of height h and width wd goes for the reference row r, column c and width w.
WindowPosition place_window(int r, int c, int w, int h, int wd);

// The colour a screen takes: the base colour with blink, bright and reverse, then the hue,
// then the monochrome mapping.
uint8_t resolve_screen_colour(uint8_t base, uint16_t header_flags);
// A field's resolved colour: the base replaced by the hue, then blink, bright and reverse, then
// the monochrome mapping.
uint8_t resolve_field_colour(uint8_t base, uint16_t field_flags);
// A field's select colour from its resolved colour and its own select byte.
uint8_t resolve_select_colour(uint8_t resolved, uint8_t select, uint16_t field_flags);
// The colour the display statements write in: the hue when active, else the default colour.
uint8_t display_colour();

}  // namespace vd
