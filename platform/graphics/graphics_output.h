// Where the graphics module shows its screen: the terminal when the console is one. The virtual
// console has none; there the framebuffer is all there is, which is what tests look at.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vd::platform {

class GraphicsOutput {
 public:
  virtual ~GraphicsOutput() = default;
  // Writes the query and gives back the answers that come within the time (see Terminal::ask).
  virtual std::string ask(std::string_view query, int timeout_ms) = 0;
  // From now on, each time the program shows its screen (before it waits for a key), the
  // painter's bytes are written in place of the text screen: the picture when it changed, or
  // whole when `anew` (the terminal showed something else meanwhile).
  virtual void show(std::function<std::string(bool anew)> painter) = 0;
  // Writes the farewell bytes and gives the text screen back, drawn anew in full.
  virtual void end(std::string_view farewell) = 0;
  // A cell's size in pixels, 0 x 0 when unknown.
  virtual std::pair<int, int> cell_pixels() = 0;
};

// The console's output (nullptr on the virtual console), or the one a test installed.
GraphicsOutput* graphics_output();
void set_graphics_output(GraphicsOutput* output);  // nullptr: back to the console's

}  // namespace vd::platform
