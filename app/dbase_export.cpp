// Module CONDBF: CONVERT_DBF fills the empty model MODEL.DBF with every card in name-key order
// through the dBASE module, copies it to CARDS.DBF and empties it again.
//
// The export says what went wrong: a model that cannot be made, opened or written, a copy that
// fails or a full disk end in the STOP prompt with the reason, and CARDS.DBF is only ever replaced
// by a complete copy (written under a temporary name and renamed over it), so a failed export
// leaves the previous CARDS.DBF as it was. Every card's price and scan image are exported in
// their own fields, the price through the same picture as the year and the value.
#include "app/dbase_export.h"

#include <string>

#include "app/catalogue.h"
#include "app/files.h"
#include "app/pictures.h"
#include "app/procedures.h"
#include "platform/dbase_module.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "runtime/core/errors.h"
#include "runtime/core/external_module.h"
#include "runtime/core/stop.h"
#include "runtime/files/file_statements.h"
#include "runtime/screen/help_locate.h"
#include "runtime/screen/screen_builder.h"
#include "runtime/screen/window.h"

namespace vd::app {

namespace {

using namespace vd::scr;

const platform::DbaseField kModelFields[] = {
    {"LASTNAME", 'C', 20, 0}, {"FIRSTNAME", 'C', 15, 0}, {"COMPANY", 'C', 20, 0}, {"NUMBER", 'C', 8, 0},
    {"YEAR", 'N', 20, 10},    {"PRICE", 'N', 20, 10},    {"VALUE", 'N', 20, 10},  {"SCANIMAGE", 'C', 12, 0},
};

constexpr uint16_t kImage = 180;
const FieldDef kBlockFields[] = {
    {"", Shape::byte_(), 0},
    {"", Shape::string(9), 1},
    {"", Shape::string(69), 10},
    {"", Shape::string(1), 79},
    {"", Shape::string(97), 80},
    {"", Shape::short_(), 177},
    {"", Shape::byte_(), 179},
    {"", Shape::group(136), kImage},
    {"", Shape::string(1), kImage + 0},
    {"", Shape::string(20), kImage + 1},
    {"", Shape::string(15), kImage + 21},
    {"", Shape::string(20), kImage + 36},
    {"", Shape::string(8), kImage + 56},
    {"", Shape::pictured(PIC_DBASE_NUMBER), kImage + 64},
    {"", Shape::pictured(PIC_DBASE_NUMBER), kImage + 84},
    {"", Shape::pictured(PIC_DBASE_NUMBER), kImage + 104},
    {"", Shape::string(12), kImage + 124},
};

constexpr int kDiskFull = platform::dos_err::kDiskFull;

// The first failure of this export, as the STOP prompt tells it ("Cannot Write CARDS.DBF: DISK
// FULL", short enough to read whole between the prompt's quotes); empty while all goes well.
std::string failure;

void note(std::string_view what, int error, int extended) {
  if (error == 0 || !failure.empty()) return;
  failure = std::string(what) + ": " + (extended == kDiskFull ? "DISK FULL" : error_text(error));
  if (failure.size() > kWholeReasonWidth) failure.resize(kWholeReasonWidth);
}

// One routine of the dBASE module on the block, passed whole as the variable it is (so the module
// keeps its work area there); its outcome is the block's status word.
void call_dbase(std::string_view routine, std::string_view what) {
  call_module(routine, {Place::memory(Shape::group(kDbaseBlockLength), DBASE_BLOCK.data())});
  const std::span<const uint8_t> block(DBASE_BLOCK.data(), DBASE_BLOCK.length());
  note(what, platform::dbase_block_status(block), platform::dbase_block_extended_status(block));
}

// The card in the record buffer into the record image, by the conversion rules.
void fill_image() {
  const Group& card = CARDS2.record;
  DBASE_BLOCK.set(DBF_FIRSTNAME, card.value(CAR_FIRSTNAME));
  DBASE_BLOCK.set(DBF_LASTNAME, card.value(CAR_LASTNAME));
  DBASE_BLOCK.set(DBF_COMPANY, card.value(CAR_COMPANY));
  DBASE_BLOCK.set(DBF_NUMBER, card.value(CAR_NUMBER));
  DBASE_BLOCK.set(DBF_YEAR, card.value(CAR_YEAR));
  DBASE_BLOCK.set(DBF_PRICE, card.value(CAR_PRICE));
  DBASE_BLOCK.set(DBF_VALUE, card.value(CAR_VALUE));
  DBASE_BLOCK.set(DBF_SCANIMAGE, card.value(CAR_SCANIMAGE));
}

constexpr const char* kModel = "MODEL.DBF";

// The block's declared initial values.
Group initial_block() {
  Group block(kBlockFields, kDbaseBlockLength);  // all zero: the NUL and the work area
  block.set(DBF_KIND, Value::of_long(3));
  block.set(DBF_FILE, Value::of_text(kModel));
  block.set(DBF_FILE_REST, Value::of_text(""));
  block.set(DBF_LENGTH, Value::of_long(static_cast<int32_t>(kDbaseBlockLength)));
  block.set(DBF_IMAGE, Value::of_text(""));
  return block;
}

}  // namespace

Group DBASE_BLOCK = initial_block();

void reset_dbase_block() { DBASE_BLOCK = initial_block(); }

std::span<const platform::DbaseField> model_dbf_fields() { return kModelFields; }

int ensure_model_dbf() {
  std::string path;
  if (platform::dos_resolve(kModel, platform::NameUse::existing, path) == 0) return 0;
  if (auto installed = locate_beside_program(kModel, running_program_directory()))
    if (platform::copy_dbase_file(*installed, kModel) == 0) return 0;
  return platform::create_dbase_file(kModel, kModelFields);
}

const Screen& convert_dbf_screen() {
  static const Screen screen = ScreenBuilder(window(25, 80).at(1, 1).colour(0x5E))
                                   .paint(1, 1, 19, 80, 0x4B)
                                   .paint(20, 1, 6, 80, 0x44)
                                   .paint(13, 30, 6, 21, 0x5E)
                                   .text(13, 30, double_box(6, 21))
                                   .paint(14, 51, 6, 2, 0x00)  // shadow
                                   .paint(19, 32, 1, 19, 0x00)
                                   .text(14, 37, "Copying")
                                   .text(15, 36, "CARDS.DBF")
                                   .text(17, 36, "WORKING...", colour(0xDB))
                                   .build();
  return screen;
}

void CONVERT_DBF() {
  open_screen(convert_dbf_screen());
  failure.clear();
  note("Cannot Create MODEL.DBF", ensure_model_dbf(), platform::dos_error_state().extended_error);
  // A model left filled by an export that never finished would add its records to these.
  if (failure.empty()) call_dbase("DB3EMPTY", "Cannot Empty MODEL.DBF");
  if (failure.empty()) call_dbase("DB3OPEN", "Cannot Write MODEL.DBF");
  set(key_of(CARDS2, CAR_NAME_KEY), 1);
  {
    const MemosUnread cards_alone(CARDS2);  // no notes go to the dBASE file
    while (failure.empty() && !eof(CARDS2)) {
      next(CARDS2);
      fill_image();
      call_dbase("DB3ADD", "Cannot Write MODEL.DBF");
    }
  }
  if (failure.empty()) call_dbase("DB3CLOSE", "Cannot Write MODEL.DBF");
  // As a command would have it: every file closed while the copy is made, then shared again.
  close_all_files();
  if (failure.empty())
    note("Cannot Write CARDS.DBF", platform::copy_dbase_file(kModel, "CARDS.DBF"),
         platform::dos_error_state().extended_error);
  call("G_OPENFILES");
  // Sharing the files again blanks the whole screen: the export's screen is drawn again, whole,
  // for the rest of the export and for a STOP that tells a failure over it.
  close_screen(convert_dbf_screen());
  open_screen(convert_dbf_screen());
  call_dbase("DB3EMPTY", "Cannot Empty MODEL.DBF");
  if (!failure.empty()) stop(failure);
  close_screen(convert_dbf_screen());
}

}  // namespace vd::app
