// Terminal keys to PC keys. libtermkey decodes what terminals send (legacy sequences, kitty's
// CSI u, xterm's modifyOtherKeys); each key then becomes the PC key word and shift state a PC
// keyboard would have given, so the engine's translation runs as on a PC. Keys a plain terminal
// cannot send have fallbacks: Ctrl-J is Ctrl-Enter, Alt-Esc is Ctrl-Esc, Shift-F1 may arrive as
// F13 (and so on up to Alt-F12 as F60). Ctrl-C is Ctrl-Break: it gives no key but a break.
// SGR mouse reports among the bytes become mouse events (platform/mouse.h), each standing in the
// keys as kMouseKeyWord where it came; the terminal's APC answers are no keys at all
// (platform/terminal_answers.h).
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/mouse.h"
#include "platform/terminal_answers.h"

namespace vd::platform {

// A DEC private mode report the terminal sent (DECRPM), in answer to a question (DECRQM).
struct ModeReport {
  int mode = 0, value = 0;
};

class KeyDecoder {
 public:
  // `term` names the terminal type whose key sequences are known besides the standard ones.
  explicit KeyDecoder(const char* term);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  void push(std::string_view bytes);

  struct Result {
    std::vector<KeyEvent> keys;
    bool break_typed = false;  // Ctrl-C was among them
    bool incomplete = false;   // bytes wait for more (a lone Esc): see wait_ms
    std::vector<ModeReport> mode_reports;  // answers among the keys, taken out of them
    bool direct_colour = false;  // the answer to direct_colour_question(): 24-bit colour is taken
    std::vector<MouseEvent> mouse;  // one for each kMouseKeyWord among the keys, in order
  };
  // Decodes what has been pushed. With `force`, a sequence still incomplete is taken as it
  // stands (a lone Esc is Esc).
  Result take(bool force);

  // How long to wait for the rest of an incomplete sequence.
  int wait_ms() const;

 private:
  struct Impl;
  void push_past_answers(std::string_view bytes);
  void push_keys(std::string_view bytes);
  void decode(bool force, Result& r);

  std::unique_ptr<Impl> impl_;
  AnswerFilter answers_;
  MouseReportFilter mouse_filter_;
  Result pending_;  // what came before a mouse report, decoded when the report came
};

// Asks the terminal whether it takes 24-bit colour: a background set as direct colour, then
// the terminal asked back for its SGR (DECRQSS), then the colours reset. A terminal that keeps
// the direct colour answers with it (xterm "1$r0;48:2::1:2:3m", kitty "1$r48:2:1:2:3m"); one
// that does not, or does not know the question, says otherwise or nothing.
inline constexpr const char kDirectColourQuestion[] = "\x1b[48:2:1:2:3m\x1bP$qm\x1b\\\x1b[0m";

// Decodes the bytes all at once (forced at the end): for tests and the pseudo-terminal checks.
KeyDecoder::Result decode_keys(std::string_view bytes, const char* term = "xterm-256color");

}  // namespace vd::platform
