// valderon-model FILE: writes the dBASE export's model, an empty dBASE III file with the record
// layout of CARDS.DBF, dated today. The build makes MODEL.DBF with it, beside the program.
#include <cstdio>

#include "app/dbase_export.h"
#include "runtime/core/errors.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: valderon-model FILE\n");
    return 2;
  }
  if (const int e = vd::platform::create_dbase_file(argv[1], vd::app::model_dbf_fields())) {
    std::fprintf(stderr, "valderon-model: cannot write %s: %s\n", argv[1], vd::error_text(e).c_str());
    return 1;
  }
  return 0;
}
