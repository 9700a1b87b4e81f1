// Module SHOWCARD: SHOW_CARD, the picture viewer. In graphics, the highlighted card's scanned
// picture in a white frame on the left and its details on the right; a key (or 500 seconds) ends
// it. The picture's file is the configuration's picture path and the card's file name run
// together, exactly as they stand.
#include "app/files.h"
#include "app/graphics_steps.h"
#include "app/procedures.h"
#include "runtime/files/file_statements.h"
#include "runtime/screen/screen_builder.h"
#include "runtime/screen/screen_display.h"
#include "runtime/screen/window.h"

namespace vd::app {

namespace {

using namespace vd::scr;

// The wait routine's two LONG locals.
int32_t wait_length, wait_deadline;

const Screen& show_card_screen() {
  static const Screen screen = ScreenBuilder(window(25, 80).at(1, 1).colour(0x30)).build();
  return screen;
}

std::string text_of(const DeclaredFile& file, size_t field) { return clip(to_text(file.record.value(field))); }

}  // namespace

std::string show_card_path() { return text_of(CONFIG2, FIG_PICTUREPATH) + text_of(CARDS2, CAR_SCANIMAGE); }

void SHOW_CARD() {
  get(CONFIG2, 1);  // a failure leaves the configuration as it was
  open_screen(show_card_screen());
  flush_keys();
  blank_area(1, 1, 25, 80);
  enter_graphics();
  CLRSCREEN();
  const bool a = layout_a();
  BOXFILL(0, 0, 518, a ? 725 : 973, 15);
  PICREAD(15, 5, show_card_path());
  if (a) SAYSTRING(675, 920, 13, "Valderon Card Viewer");
  else SAYSTRING(1007, 900, 13, "Valderon Card Viewer");
  if (a) SAYSTRING(1007, 700, 13, "Player");
  SAYSTRING(1007, 650, 11, text_of(CARDS2, CAR_FIRSTNAME) + " " + text_of(CARDS2, CAR_LASTNAME));
  SAYSTRING(1007, 575, 14, "Company:  " + text_of(CARDS2, CAR_COMPANY));
  SAYSTRING(1007, 500, 14, "Number:  " + text_of(CARDS2, CAR_NUMBER));
  SAYSTRING(1007, 425, 14, "Year:  " + text_of(CARDS2, CAR_YEAR));
  SAYSTRING(1007, 350, 14, "Cost:  $" + text_of(CARDS2, CAR_PRICE));
  SAYSTRING(1007, 275, 14, "Value:  $" + text_of(CARDS2, CAR_VALUE));
  wait_hundredths(200, wait_length, wait_deadline);
  SAYSTRING(1007, 15, 15, "--Press Any Key to Continue--");
  wait_hundredths(50000, wait_length, wait_deadline);
  leave_graphics();
  flush_keys();
}

}  // namespace vd::app
