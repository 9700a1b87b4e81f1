/*
 * Hands the core a show and hide pair that share one saved copy of the status row. The slot holds
 * a single block, so a hide belongs between two shows; otherwise the second show would save the
 * notice itself.
 */
#include "runtime/screen/station_wait_notice.h"

#include <optional>

#include "platform/console.h"
#include "runtime/core/startup_options.h"
#include "runtime/core/station_wait.h"
#include "runtime/screen/message_frame.h"
#include "runtime/screen/video.h"

namespace vd {

namespace {

std::optional<SaveBlock>& covered() {
  static std::optional<SaveBlock> block;
  return block;
}

void show(std::string_view file) {
  covered() = save_region(kStationWaitRow, 1, 1, 80);
  const uint8_t colour = run_settings().message_colour;
  // Blanks the full row first, as the centred text may be shorter than what stood there.
  write_text(std::string(80, ' '), kStationWaitRow, 1, colour);
  write_centred(station_wait_text(file), kStationWaitRow, 1, 80, colour);
  platform::console().flush();
}

void hide() {
  // An empty slot means the row could not be saved, and the notice's text then stays.
  if (covered()) restore_region(*covered());
  covered().reset();
  platform::console().flush();
}

}  // namespace

std::string station_wait_text(std::string_view file) {
  return "WAITING FOR ANOTHER STATION TO FINISH WITH " + std::string(file) + "  (Ctrl-C: STOP)";
}

void install_station_wait_notice() { set_station_wait_notice({show, hide}); }

}  // namespace vd
