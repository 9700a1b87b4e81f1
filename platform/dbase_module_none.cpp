// No dBASE III writer yet: every routine of DBIII.BIN halts as "not provided" when called. The
// writer's own source defines dbase_module() in its place, and this file is removed.
#include "platform/binary_module.h"

namespace vd::platform {

const ModuleImplementation& dbase_module() {
  static const ModuleImplementation none{};
  return none;
}

}  // namespace vd::platform
