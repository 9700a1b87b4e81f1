// Module CONASC: CONVERT_ASC, the text export. Every card of the player-name key becomes one line
// of CARDS.TXT in the current directory, in fixed columns under a heading line and a line of
// hyphens.
//
// The lines are written to CARDS.$$$ beside it, which is renamed CARDS.TXT only once every line
// is out: a file that cannot be created or written (a read-only directory, a full disk) leaves
// the CARDS.TXT of before as it was, takes its work file away, and is told through the stop
// prompt, instead of ending as if all were well with the file holding what could be written.
#include <string>

#include "app/files.h"
#include "app/procedures.h"
#include "platform/dos_file.h"
#include "platform/dos_replace.h"
#include "platform/text_charset.h"
#include "runtime/core/errors.h"
#include "runtime/core/stop.h"
#include "runtime/core/value.h"
#include "runtime/files/dos_text_file.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/file_io.h"
#include "runtime/screen/screen_builder.h"
#include "runtime/screen/window.h"

namespace vd::app {

namespace {

using namespace vd::scr;

constexpr std::string_view kExportName = "CARDS.TXT";
constexpr std::string_view kWorkName = "CARDS.$$$";

// Yellow on magenta: the box and its texts; the rest of the screen light cyan on red.
const Screen& convert_asc_screen() {
  static const Screen screen = [] {
    constexpr uint8_t kAround = 0x4B;
    return ScreenBuilder(window(25, 80).at(1, 1).colour(0x5E))
        .paint(1, 1, 12, 80, kAround)   // above the box
        .paint(13, 1, 7, 29, kAround)   // left of it, down to the shadow's row
        .paint(13, 51, 1, 30, kAround)  // right of its top line
        .paint(14, 53, 6, 28, kAround)  // right of the shadow
        .paint(19, 30, 1, 2, kAround)   // under the box, left of the shadow
        .paint(20, 1, 6, 80, kAround)   // below
        .text(13, 30, box(6, 21, BoxStyle::DoubleSides))
        .paint(14, 51, 6, 2, 0x00)      // shadow
        .paint(19, 32, 1, 19, 0x00)
        .text(14, 37, "Copying")
        .text(15, 36, "CARDS.TXT")
        .paint(17, 36, 1, 10, 0xDB)
        .text(17, 36, "WORKING...", FROM_MAP)
        .build();
  }();
  return screen;
}

// The text file record: last name, first name, company, number, year and value.
void fill_line(std::initializer_list<std::string> texts) {
  size_t i = 0;
  for (const std::string& t : texts) assign(CARDS_TXT.field(i++), Value::of_text(t));
}

std::string field_text(CardField f) { return read(CARDS2.field(f)).bytes(); }
// A number as text by rule G: 12.50 is 12.5, 100.00 is 100. The card's numbers are DECIMALs of
// at most 11 digits, well inside rule G's 14, so their own digits without trailing zeros are
// that text.
std::string number_text(CardField f) {
  const Value v = read(CARDS2.field(f));
  if (v.type() != Type::Decimal) return real_to_text(to_real(v));
  std::string text = unpack_decimal(v.data(), v.shape().digits, v.shape().decimals);
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;  // a negative zero reads as zero
}

// The work file's lines, written and committed; 0 or the error that stopped them.
int write_lines(DosTextFile& work) {
  if (int e = create(work)) return e;
  fill_line({"Last Name", "First Name", "Card Company", "Number", "Year", "Value"});
  add(work);
  if (error_code()) return error_code();
  fill_line({std::string(20, '-'), std::string(15, '-'), std::string(20, '-'), std::string(8, '-'),
             std::string(10, '-'), std::string(7, '-')});
  add(work);
  if (error_code()) return error_code();
  set(key_of(CARDS2, CAR_NAME_KEY), 1);
  const MemosUnread cards_alone(CARDS2);  // the notes are not exported
  while (!eof(CARDS2)) {
    next(CARDS2);
    fill_line({field_text(CAR_LASTNAME), field_text(CAR_FIRSTNAME), field_text(CAR_COMPANY),
               field_text(CAR_NUMBER), number_text(CAR_YEAR), number_text(CAR_VALUE)});
    add(work);
    if (error_code()) return error_code();
  }
  flush(work);
  if (error_code()) return error_code();
  return close(work);
}

// The work file takes the place of CARDS.TXT in one step: whoever looks finds the old file or
// the new one, whole. 0 or the DOS error.
int replace_export() {
  const int e = platform::dos_replace(kWorkName, kExportName);
  return e ? note_dos_error(e) : 0;
}

int export_cards() {
  static DosTextFile work(CARDS_TXT, kWorkName);
  work.charset = platform::text_charset();  // code page 437, or UTF-8 when asked for
  int e = write_lines(work);
  if (e == 0) e = replace_export();
  if (e) {
    close(work);
    platform::dos_delete(kWorkName);
  }
  return e;
}

}  // namespace

void CONVERT_ASC() {
  const Screen& screen = convert_asc_screen();
  open_screen(screen);
  if (const int e = export_cards()) stop("Error: " + failure_text(e) + " Writing " + std::string(kExportName));
  close_screen(screen);
}

}  // namespace vd::app
