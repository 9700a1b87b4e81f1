// GRAPH.BIN's routines, as the application calls them: SETHIRES, LOADCSET, CLRSCREEN, GETCHR,
// BOXFILL, PICREAD, SAYSTRING and SETTEXT. They draw on the framebuffer; the terminal gets the
// picture when the program next shows its screen, which is before it waits for a key.
#include <string>

#include "platform/binary_module.h"
#include "platform/dos_names.h"
#include "platform/graphics/graphics_output.h"
#include "platform/graphics/graphics_state.h"
#include "platform/graphics/picture_file.h"

namespace vd::platform {

namespace {

constexpr int kQueryTimeoutMs = 500;

// A text argument without the blanks (and NULs) a fixed-length variable ends in.
std::string text_of(const ParameterSlot& slot) {
  std::string_view t = slot.text();
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.remove_suffix(1);
  return std::string(t);
}

// The kind of picture is chosen once a run (the terminal is asked at most once); the size of a
// cell is read each time, as the window may have changed. A terminal whose window size says
// nothing of pixels is asked for its cell size along with the kind, or alone; one that does not
// answer gets the usual 10 x 20.
void choose_view(GraphicsState& g) {
  GraphicsOutput* out = graphics_output();
  const auto [w, h] = out ? out->cell_pixels() : std::pair{0, 0};
  if (!g.view_chosen) {
    g.view_chosen = true;
    const bool kind = out && picture_mode_needs_query(g.environment), cell = out && (w <= 0 || h <= 0);
    std::string answers;
    if (kind || cell) answers = out->ask(picture_query(kind, cell), kQueryTimeoutMs);
    g.view.mode = choose_picture_mode(g.environment, answers);
    if (const auto [aw, ah] = cell_size_answer(answers); aw > 0 && ah > 0) g.view.cell_width = aw, g.view.cell_height = ah;
    const char* colours = g.environment("COLORTERM");
    g.view.true_colour = colours && (std::string_view(colours) == "truecolor" || std::string_view(colours) == "24bit");
  }
  if (w > 0 && h > 0) g.view.cell_width = w, g.view.cell_height = h;
}

RoutineResult SETHIRES(std::span<ParameterSlot>) {
  GraphicsState& g = graphics_state();
  choose_view(g);
  g.screen.clear();
  g.in_graphics = g.changed = true;
  if (GraphicsOutput* out = graphics_output())
    out->show([](bool anew) {
      GraphicsState& s = graphics_state();
      if (!s.changed && !anew) return std::string();
      s.changed = false;
      return picture_bytes(s.screen, s.view);
    });
  return RoutineResult::none();
}

// One character set is built in; every name gets SMALL.
RoutineResult LOADCSET(std::span<ParameterSlot>) { return RoutineResult::none(); }

RoutineResult CLRSCREEN(std::span<ParameterSlot>) {
  graphics_state().screen.clear();
  graphics_state().changed = true;
  return RoutineResult::none();
}

RoutineResult GETCHR(std::span<ParameterSlot>) { return RoutineResult::of_short(graphics_state().layout_answer); }

RoutineResult BOXFILL(std::span<ParameterSlot> s) {
  graphics_state().screen.box_fill(s[0].as_short(), s[1].as_short(), s[2].as_short(), s[3].as_short(),
                                   s[5].as_short());
  graphics_state().changed = true;
  return RoutineResult::none();
}

RoutineResult PICREAD(std::span<ParameterSlot> s) {
  GraphicsState& g = graphics_state();
  const int x = s[0].as_short(), y = s[1].as_short();
  const std::string name = text_of(s[3]);
  std::string path;
  PictureRead picture;
  if (name.empty() || dos_resolve(name, NameUse::existing, path) != 0) picture.problem = "not found";
  else picture = read_picture_file(path);
  if (picture.ok) g.screen.draw_picture(x, y, picture.image);
  else g.screen.say_string(x, y, "No picture: " + name, 4, small_font(), false);
  g.changed = true;
  return RoutineResult::none();
}

RoutineResult SAYSTRING(std::span<ParameterSlot> s) {
  graphics_state().screen.say_string(s[0].as_short(), s[1].as_short(), text_of(s[5]), s[4].as_short(), small_font());
  graphics_state().changed = true;
  return RoutineResult::none();
}

RoutineResult SETTEXT(std::span<ParameterSlot>) {
  GraphicsState& g = graphics_state();
  if (!g.in_graphics) return RoutineResult::none();
  g.in_graphics = false;
  if (GraphicsOutput* out = graphics_output()) out->end(picture_removal_bytes(g.view));
  return RoutineResult::none();
}

constexpr RoutineImplementation kRoutines[] = {
    {"SETHIRES", SETHIRES}, {"LOADCSET", LOADCSET}, {"CLRSCREEN", CLRSCREEN}, {"GETCHR", GETCHR},
    {"BOXFILL", BOXFILL},   {"PICREAD", PICREAD},   {"SAYSTRING", SAYSTRING}, {"SETTEXT", SETTEXT},
};

}  // namespace

GraphicsState& graphics_state() {
  static GraphicsState state;
  return state;
}

void leave_graphics_at_once() {
  std::span<ParameterSlot> none;
  SETTEXT(none);
}

const ModuleImplementation& graphics_module() {
  static const ModuleImplementation module{kRoutines};
  return module;
}

}  // namespace vd::platform
