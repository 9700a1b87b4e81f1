// GRAPH.BIN's routines. The drawing itself comes with the framebuffer; until then the table is
// empty and every routine halts as "not provided".
#include "platform/binary_module.h"

namespace vd::platform {

const ModuleImplementation& graphics_module() {
  static const ModuleImplementation none{};
  return none;
}

}  // namespace vd::platform
