#include "platform/mouse.h"

#include <cstdlib>
#include <cstring>

#include "platform/console.h"

namespace vd::platform {

namespace {

constexpr std::string_view kReportStart = "\x1b[<";
// Longer than any report ("CSI < 255 ; 9999 ; 9999 M" and then some): what is held beyond this
// is no report.
constexpr size_t kLongestReport = 32;

bool report_character(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// Reads the three numbers b ; x ; y; false when the text is not exactly that.
bool three_numbers(std::string_view text, long (&n)[3]) {
  for (int i = 0; i < 3; ++i) {
    const size_t end = i < 2 ? text.find(';') : text.size();
    if (end == std::string_view::npos || end == 0 || end > 6) return false;
    n[i] = 0;
    for (char c : text.substr(0, end)) {
      if (c < '0' || c > '9') return false;
      n[i] = n[i] * 10 + (c - '0');
    }
    text.remove_prefix(i < 2 ? end + 1 : end);
  }
  return true;
}

}  // namespace

std::optional<MouseEvent> parse_sgr_mouse(std::string_view parameters, char final) {
  if (final != 'M' && final != 'm') return std::nullopt;
  long n[3];
  if (!three_numbers(parameters, n) || n[1] < 1 || n[2] < 1) return std::nullopt;
  const long b = n[0];
  MouseEvent e;
  e.column = static_cast<int>(n[1] - 1);
  e.row = static_cast<int>(n[2] - 1);
  e.shift = static_cast<uint8_t>(((b & 4) ? shift::kLeftShift : 0) | ((b & 8) ? shift::kAlt : 0) |
                                 ((b & 16) ? shift::kCtrl : 0));
  const long code = b & ~28L;  // without the modifier bits
  if (code >= 64 && code < 128) {  // the wheel: 64 up, 65 down (66, 67 sideways: not known)
    if (final == 'm' || (code != 64 && code != 65)) return std::nullopt;
    e.action = code == 64 ? MouseEvent::Action::WheelUp : MouseEvent::Action::WheelDown;
    return e;
  }
  const long button = code & ~32L;
  if (button > 2) return std::nullopt;  // motion without a button, or the further buttons
  e.button = static_cast<int>(button);
  if (final == 'm') e.action = MouseEvent::Action::Release;
  else e.action = (code & 32) ? MouseEvent::Action::Drag : MouseEvent::Action::Press;
  return e;
}

std::vector<MouseReportFilter::Piece> MouseReportFilter::push(std::string_view bytes) {
  std::string buffer = std::move(held_);
  held_.clear();
  buffer.append(bytes);
  std::vector<Piece> pieces;
  std::string text;
  size_t i = 0;
  while (i < buffer.size()) {
    const size_t esc = buffer.find('\x1b', i);
    if (esc == std::string::npos) {
      text.append(buffer, i, std::string::npos);
      break;
    }
    text.append(buffer, i, esc - i);
    const std::string_view rest = std::string_view(buffer).substr(esc);
    // The end of the bytes may be the beginning of a report: wait for more.
    if (rest.size() < kReportStart.size() && kReportStart.substr(0, rest.size()) == rest) {
      held_ = rest;
      break;
    }
    if (rest.substr(0, kReportStart.size()) != kReportStart) {
      text.push_back('\x1b');
      i = esc + 1;
      continue;
    }
    size_t end = kReportStart.size();
    while (end < rest.size() && end < kLongestReport && report_character(rest[end])) ++end;
    if (end == rest.size() && end < kLongestReport) {  // the report goes on in the next read
      held_ = rest;
      break;
    }
    const char final = end < rest.size() ? rest[end] : '\0';
    if (final != 'M' && final != 'm') {  // not a report after all: the key decoder's business
      text.append(kReportStart);
      i = esc + kReportStart.size();
      continue;
    }
    if (!text.empty()) pieces.emplace_back(std::move(text));
    text.clear();
    if (auto e = parse_sgr_mouse(rest.substr(kReportStart.size(), end - kReportStart.size()), final))
      pieces.emplace_back(*e);
    i = esc + end + 1;
  }
  if (!text.empty()) pieces.emplace_back(std::move(text));
  return pieces;
}

std::string MouseReportFilter::take_held() {
  std::string held = std::move(held_);
  held_.clear();
  return held;
}

// Button presses and releases (1000), drags (1002), the SGR encoding (1006).
std::string mouse_reports_on(bool enabled) { return enabled ? "\x1b[?1000h\x1b[?1002h\x1b[?1006h" : ""; }
std::string mouse_reports_off(bool enabled) { return enabled ? "\x1b[?1006l\x1b[?1002l\x1b[?1000l" : ""; }

bool mouse_wanted() {
  const char* setting = std::getenv("VALDERON_MOUSE");
  return !(setting && std::strcmp(setting, "0") == 0);
}

}  // namespace vd::platform
