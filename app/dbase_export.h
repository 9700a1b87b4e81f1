// Module CONDBF: CONVERT_DBF, the dBASE export, and what it stands on: the dBASE file block it
// passes to the dBASE module, the record layout of MODEL.DBF and the export screen.
#pragma once

#include <span>

#include "platform/dbase_file.h"
#include "runtime/core/group.h"
#include "runtime/screen/screen_structure.h"

namespace vd::app {

// The fields of MODEL.DBF, in file order: LASTNAME C20, FIRSTNAME C15, COMPANY C20, NUMBER C8,
// YEAR N20.10, PRICE N20.10, VALUE N20.10, SCANIMAGE C12 (a record of 136 bytes with its
// deletion flag).
std::span<const platform::DbaseField> model_dbf_fields();

// Makes sure MODEL.DBF is in the current directory: a missing one is copied from the directory of
// the installed program, or else written afresh with no records. Returns 0 or a DOS error.
int ensure_model_dbf();

// The dBASE file block (316 bytes): 3, "MODEL.DBF" in a blank-padded name, a NUL, the module's
// work area, the block's length, 0, and the record image whose fields are below.
enum DbaseBlockField : size_t {
  DBF_KIND, DBF_FILE, DBF_FILE_REST, DBF_FILE_END, DBF_WORK, DBF_LENGTH, DBF_FILLER, DBF_IMAGE,
  DBF_DELETED, DBF_LASTNAME, DBF_FIRSTNAME, DBF_COMPANY, DBF_NUMBER, DBF_YEAR, DBF_PRICE, DBF_VALUE,
  DBF_SCANIMAGE,
};
inline constexpr size_t kDbaseBlockLength = 316;
extern Group DBASE_BLOCK;
// Back to its declared initial values.
void reset_dbase_block();

// The export screen: the whole screen, a box at rows 13 to 18, columns 30 to 50, with its shadow.
const Screen& convert_dbf_screen();

}  // namespace vd::app
