// The notice of a long wait for another station (see runtime/core/station_wait.h): row 25, the
// status line, across the screen in the message colour, "WAITING FOR ANOTHER STATION TO FINISH
// WITH <file>  (Ctrl-C: STOP)" centred; what it covered comes back when the wait ends.
#pragma once

#include <string>
#include <string_view>

namespace vd {

inline constexpr int kStationWaitRow = 25;

std::string station_wait_text(std::string_view file);
// Makes the file engine's long waits show the notice.
void install_station_wait_notice();

}  // namespace vd
