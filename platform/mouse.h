// The mouse, as the terminal reports it. While the program runs the terminal is asked for SGR
// mouse reports (DEC modes 1000 and 1002, with 1006 for the encoding): CSI < b ; x ; y M for a
// press, a drag or a wheel step, CSI < b ; x ; y m for a release, x and y 1-based. A report
// becomes a MouseEvent; a press or a wheel step then stands in the console's key queue as the key
// word kMouseKeyWord, in its place among the keys, and the event itself is had from
// Console::last_mouse() once that word is taken. Releases and drags are dropped there: they mean
// nothing to the program and would count as keys typed.
//
// The reports are picked out of the terminal's bytes before the key decoder sees them (its
// terminal description would take the start of a report for an older mouse encoding).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vd::platform {

// No PC key has this word (scan code FFh): the key queue's stand-in for a mouse report.
inline constexpr uint16_t kMouseKeyWord = 0xFFFF;

struct MouseEvent {
  enum class Action : uint8_t { Press, Release, Drag, WheelUp, WheelDown };
  Action action = Action::Press;
  int button = 0;             // 0 left, 1 middle, 2 right (a wheel step: 0)
  int row = 0, column = 0;    // 0-based, as the console's cells
  uint8_t shift = 0;          // the PC shift bits (shift::kLeftShift, kAlt, kCtrl)
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// One SGR report: the text between "CSI <" and the final byte, and that byte ('M' or 'm').
// nullopt when it is not a report of a button or wheel this program knows.
std::optional<MouseEvent> parse_sgr_mouse(std::string_view parameters, char final);

// Picks SGR mouse reports out of the bytes as they come, in order with the bytes around them.
// A report split over two reads is held until its end comes; so are a trailing Esc and "Esc ["
// that may begin one, until more bytes come or take_held() gives them up (the key decoder's
// Esc timeout).
class MouseReportFilter {
 public:
  using Piece = std::variant<std::string, MouseEvent>;  // bytes for the key decoder, or a report
  std::vector<Piece> push(std::string_view bytes);
  bool holding() const { return !held_.empty(); }
  std::string take_held();

 private:
  std::string held_;
};

// The terminal modes that switch the reports on and off; none when `enabled` is false (the
// setting VALDERON_MOUSE=0).
std::string mouse_reports_on(bool enabled);
std::string mouse_reports_off(bool enabled);
// False when the environment has VALDERON_MOUSE=0.
bool mouse_wanted();

}  // namespace vd::platform
