// The key translation table: every PC key word (scan code << 8 | character) the engine gives a
// key code of its own, sorted by word so that a key is found by halving. The table maps some
// words to 0: keys that mean nothing to the program (Alt-Backspace, the keypad 5 without NumLock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vd {

struct KeyTranslation {
  uint16_t word;
  uint16_t code;
};

inline constexpr size_t kKeyTableSize = 325;

// The table, ascending by word.
std::span<const KeyTranslation> key_translation_table();

// The key codes with names (characters 1..255 are their own codes).
namespace key {
inline constexpr uint16_t kEsc = 256, kEnter = 257, kBackspace = 258, kTab = 259, kPadStar = 260,
                          kHome = 261, kUp = 262, kPgUp = 263, kPadMinus = 264, kLeft = 265,
                          kRight = 266, kPadPlus = 267, kEnd = 268, kDown = 269, kPgDn = 270,
                          kIns = 271, kDel = 272, kShiftEsc = 273, kShiftEnter = 274,
                          kShiftBackspace = 275, kShiftTab = 276, kShiftPadMinus = 277,
                          kShiftPadPlus = 278, kCtrlEsc = 279, kCtrlEnter = 280,
                          kCtrlBackspace = 281, kCtrlPrtSc = 282, kCtrlHome = 283, kCtrlPgUp = 284,
                          kCtrlLeft = 285, kCtrlRight = 286, kCtrlEnd = 287, kCtrlPgDn = 288,
                          kShiftSpace = 289, kCtrlSpace = 290;
constexpr uint16_t ctrl(char upper) { return static_cast<uint16_t>(0x200 + upper); }  // Ctrl-A 577
constexpr uint16_t alt(char upper) { return static_cast<uint16_t>(0x400 + upper); }   // Alt-A 1089
constexpr uint16_t f(int n) { return static_cast<uint16_t>(0x800 + n); }        // F1 2049
constexpr uint16_t shift_f(int n) { return static_cast<uint16_t>(0xA00 + n); }  // Shift-F1 2561
constexpr uint16_t ctrl_f(int n) { return static_cast<uint16_t>(0xC00 + n); }   // Ctrl-F1 3073
constexpr uint16_t alt_f(int n) { return static_cast<uint16_t>(0xE00 + n); }    // Alt-F1 3585
}  // namespace key

}  // namespace vd
