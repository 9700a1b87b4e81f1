// The graphics module's state for the whole run: its screen, whether the display is in graphics,
// how the terminal shows pictures (chosen at the first SETHIRES) and the layout GETCHR(2) answers.
#pragma once

#include <cstdlib>
#include <functional>

#include "platform/graphics/framebuffer.h"
#include "platform/graphics/graphics_view.h"

namespace vd::platform {

struct GraphicsState {
  Framebuffer screen;
  bool in_graphics = false;
  bool changed = false;        // drawn on since the terminal last got the picture
  bool view_chosen = false;
  ViewSettings view;
  // GETCHR(2)'s answer: '7' chooses the layout with the title over the whole screen and the
  // word "Player", the one this module shows best.
  char layout_answer = '7';
  std::function<const char*(const char*)> environment = [](const char* name) { return std::getenv(name); };
  void reset() { *this = GraphicsState{}; }
};
GraphicsState& graphics_state();

// Back to the text screen at once when the display is in graphics (what SETTEXT does), so that a
// halt's window is seen. Does nothing in text mode.
void leave_graphics_at_once();

}  // namespace vd::platform
