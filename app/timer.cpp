// Module TIMER: the status line clock. It writes the date, the time and the free memory on row 25,
// over whatever screen is open, in the default colour or the hue.
#include "app/pictures.h"
#include "app/procedures.h"
#include "runtime/core/calendar.h"
#include "runtime/core/virtual_memory.h"
#include "runtime/screen/screen_display.h"

namespace vd::app {

void TIMER() {
  show_value(25, 14, Value::of_long(today()), &PIC_STATUS_DATE);
  show_value(25, 25, Value::of_long(vd::clock()), &PIC_STATUS_TIME);
  show_value(25, 72, Value::of_long(memory()), &PIC_STATUS_MEMORY);
}

}  // namespace vd::app
