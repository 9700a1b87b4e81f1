// The mouse in the run-time: a click or a wheel step becomes what the keyboard would have done,
// where the engine reads its keys, so every screen has the mouse without its procedure knowing.
//
// - The handler waiting for a key may claim the click (MouseTarget): a menu on an item, a point
//   field on a row or under the wheel, the help window on a link. A click on the item or row
//   already highlighted is Enter (so a double click chooses); on another one it moves the
//   highlight there (kMouseMove); the wheel over a point field is Up or Down from its top or
//   bottom row, so the list scrolls as those keys scroll it.
// - Otherwise, inside the current screen's window: a key-box text ("<Ins> Adds", "<Esc> Exit to
//   Main", "<F1> Help") is its key, and from an entry field a click on another entry field is
//   Enter, after which the next accept starts at the field clicked (as select_field would), when
//   the procedure selects no field of its own meanwhile. A pause field goes on at a click in its
//   window, as at Enter.
// - Anything else (a click outside the windows, the right button, a release) does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/mouse.h"

namespace vd {

struct ScreenRecord;

// A click or wheel step on a cell of the screen (1-based, as the video layer counts).
struct MouseClick {
  enum class Kind { Click, WheelUp, WheelDown };
  Kind kind = Kind::Click;
  int row = 1, column = 1;
};

// The key code a handler gets when the mouse only moved its highlight: it shows the highlight
// again and waits for the next key. It never reaches a procedure.
inline constexpr uint16_t kMouseMove = 0xFFFE;
// The key code a text box gets when a click chose another field: the box completes as it stands,
// wherever its cursor is (its Enter only moves to the next row); the procedure reads Enter.
inline constexpr uint16_t kMouseLeave = 0xFFFD;

// A handler's claim on the mouse while it waits for a key; the newest claim is asked first and
// alone. The claim answers with the key the click stands for, 0 for "nothing at all", or
// nullopt to leave the click to the rules of the screen. A claim of a run-time prompt (the help
// window) is asked where the prompt reads its keys, the others where accept reads them.
class MouseTarget {
 public:
  using Claim = std::function<std::optional<uint16_t>(const MouseClick&)>;
  explicit MouseTarget(Claim claim, bool prompt = false);
  ~MouseTarget();
  MouseTarget(const MouseTarget&) = delete;
  MouseTarget& operator=(const MouseTarget&) = delete;
  std::optional<uint16_t> ask(const MouseClick& c) const { return claim_(c); }
  bool prompt() const { return prompt_; }

 private:
  Claim claim_;
  bool prompt_;
  MouseTarget* outer_;
};

// The key code a mouse report stands for, 0 when it means nothing. `in_accept` is true where the
// accept loop reads its keys; elsewhere (the run-time's own prompts) only a claim is asked.
uint16_t mouse_key(const platform::MouseEvent& e, bool in_accept);

// The key a key-box text names ("Ins", "Alt-G", "F1"), 0 for none; and the key of the key-box
// text at a cell of the screen, 0 when there is none.
uint16_t key_box_key(std::string_view name);
uint16_t key_box_at(int row, int column);

// The accept loop's hooks: the field a click chose, taken when the next accept starts (0: none);
// select_field forgets it.
int take_mouse_jump();
void forget_mouse_jump();

struct MouseState {
  MouseTarget* target = nullptr;
  int jump = 0;  // the entry field clicked, for the next accept
  void reset() { *this = MouseState{}; }
};
MouseState& mouse_state();

}  // namespace vd
