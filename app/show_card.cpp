// Module SHOWCARD: SHOW_CARD, the picture viewer. Until the viewer is built it shows the notice
// of a procedure not available yet, as every such procedure does, and returns.
#include "app/procedures.h"
#include "runtime/core/procedure.h"

namespace vd::app {

void SHOW_CARD() { not_built("SHOW_CARD"); }

}  // namespace vd::app
