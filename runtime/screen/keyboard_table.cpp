// The table is built from the keyboard's layout at compile time and sorted there; the checks at
// the end hold it to its size and order.
#include "runtime/screen/keyboard_table.h"

#include <algorithm>
#include <array>

#include "platform/pc_keyboard.h"

namespace vd {

namespace {

using namespace key;

constexpr uint16_t w(int scan, int ch) { return static_cast<uint16_t>(scan << 8 | ch); }

// The cursor keys: scan code, key code, scan code with Ctrl (0: none), the Ctrl key code
// (0: Ctrl gives no key), scan code with Alt, keypad digit with NumLock.
struct PadKey {
  uint8_t scan;
  uint16_t code;
  uint8_t ctrl_scan;
  uint16_t ctrl_code;
  uint8_t alt_scan;
  char digit;
};
constexpr PadKey kPadKeys[] = {
    {0x47, kHome, 0x77, kCtrlHome, 0x97, '7'},  {0x48, kUp, 0x8D, 0, 0x98, '8'},
    {0x49, kPgUp, 0x84, kCtrlPgUp, 0x99, '9'},  {0x4B, kLeft, 0x73, kCtrlLeft, 0x9B, '4'},
    {0x4D, kRight, 0x74, kCtrlRight, 0x9D, '6'}, {0x4F, kEnd, 0x75, kCtrlEnd, 0x9F, '1'},
    {0x50, kDown, 0x91, 0, 0xA0, '2'},          {0x51, kPgDn, 0x76, kCtrlPgDn, 0xA1, '3'},
    {0x52, kIns, 0x92, 0, 0xA2, '0'},           {0x53, kDel, 0x93, 0, 0xA3, '.'}};

struct Builder {
  std::array<KeyTranslation, kKeyTableSize + 8> e{};
  size_t n = 0;
  constexpr void add(uint16_t word, uint16_t code) { e[n++] = {word, code}; }
};

constexpr Builder build() {
  Builder b;
  // Characters, plain and shifted, and the space bar.
  for (const platform::PcCharKey& k : platform::kPcCharKeys) {
    b.add(w(k.scan, k.plain), static_cast<uint8_t>(k.plain));
    b.add(w(k.scan, k.shifted), static_cast<uint8_t>(k.shifted));
  }
  b.add(0x3920, ' ');
  // Ctrl and Alt with the letters; Alt with the digits, - and =.
  for (const platform::PcCharKey& k : platform::kPcCharKeys) {
    if (k.shifted >= 'A' && k.shifted <= 'Z') {
      b.add(w(k.scan, k.shifted - '@'), ctrl(k.shifted));
      b.add(w(k.scan, 0), alt(k.shifted));
    }
  }
  for (int d = 1; d <= 10; ++d) b.add(w(0x77 + d, 0), alt(static_cast<char>('0' + d % 10)));
  b.add(0x8200, alt('-'));
  b.add(0x8300, alt('='));
  // Ctrl with the other keys that have a control character.
  b.add(0x0300, ctrl('2'));
  b.add(0x071E, ctrl('6'));
  b.add(0x0C1F, ctrl('-'));
  b.add(0x1A1B, ctrl('['));
  b.add(0x2B1C, ctrl('\\'));
  b.add(0x1B1D, ctrl(']'));
  // Esc, Backspace, Tab, Enter and the keypad's operator keys.
  b.add(0x011B, kEsc);
  b.add(0x0100, 0);  // Alt-Esc
  b.add(0x0E08, kBackspace);
  b.add(0x0E7F, kCtrlBackspace);
  b.add(0x0E00, 0);  // Alt-Backspace
  b.add(0x0F09, kTab);
  b.add(0x0F00, kShiftTab);
  b.add(0x9400, 0);  // Ctrl-Tab
  b.add(0xA500, 0);  // Alt-Tab
  b.add(0x1C0D, kEnter);
  b.add(0x1C0A, kCtrlEnter);
  b.add(0x1C00, 0);  // Alt-Enter
  b.add(0xE00D, kEnter);  // keypad Enter
  b.add(0xE00A, kCtrlEnter);
  b.add(0xA600, 0);  // Alt-keypad Enter
  b.add(0xE02F, '/');  // keypad /
  b.add(0x9500, 0);    // Ctrl-keypad /
  b.add(0xA400, 0);    // Alt-keypad /
  b.add(0x372A, kPadStar);
  b.add(0x9600, 0);  // Ctrl-keypad *
  b.add(0x3700, 0);  // Alt-keypad *
  b.add(0x4A2D, kPadMinus);
  b.add(0x8E00, 0);  // Ctrl-keypad -
  b.add(0x4A00, 0);  // Alt-keypad -
  b.add(0x4E2B, kPadPlus);
  b.add(0x9000, 0);  // Ctrl-keypad +
  b.add(0x4E00, 0);  // Alt-keypad +
  b.add(0x7200, kCtrlPrtSc);
  // Alt with the punctuation keys gives nothing.
  for (int scan : {0x1A, 0x1B, 0x27, 0x28, 0x29, 0x2B, 0x33, 0x34, 0x35}) b.add(w(scan, 0), 0);
  // The cursor keys, their grey twins (character 0xE0), Ctrl and Alt with them, the keypad digits.
  for (const PadKey& k : kPadKeys) {
    b.add(w(k.scan, 0), k.code);
    b.add(w(k.scan, 0xE0), k.code);
    b.add(w(k.ctrl_scan, 0), k.ctrl_code);
    b.add(w(k.ctrl_scan, 0xE0), k.ctrl_code);
    b.add(w(k.alt_scan, 0), 0);
    b.add(w(k.scan, k.digit), static_cast<uint8_t>(k.digit));
  }
  b.add(0x4C00, 0);  // keypad 5 without NumLock
  b.add(0x8F00, 0);  // Ctrl-keypad 5
  b.add(0x4C35, '5');
  // Function keys: F1..F10 and their Shift, Ctrl and Alt forms, then F11 and F12.
  for (int n = 1; n <= 10; ++n) {
    b.add(w(0x3A + n, 0), f(n));
    b.add(w(0x53 + n, 0), shift_f(n));
    b.add(w(0x5D + n, 0), ctrl_f(n));
    b.add(w(0x67 + n, 0), alt_f(n));
  }
  b.add(0x8500, f(11));
  b.add(0x8600, f(12));
  b.add(0x8700, shift_f(11));
  b.add(0x8800, shift_f(12));
  b.add(0x8900, ctrl_f(11));
  b.add(0x8A00, ctrl_f(12));
  b.add(0x8B00, alt_f(11));
  b.add(0x8C00, alt_f(12));
  // What some keyboard drivers produce for these keys.
  constexpr uint16_t kDriverWords[] = {ctrl('C'), ctrl('P'), ctrl('S'), kCtrlPrtSc, f(11), f(12),
                                       alt_f(11), alt_f(12), shift_f(11), shift_f(12), ctrl_f(11),
                                       ctrl_f(12)};
  for (int i = 0; i < 12; ++i) b.add(static_cast<uint16_t>(0x8114 + i), kDriverWords[i]);

  std::sort(b.e.begin(), b.e.begin() + static_cast<long>(b.n),
            [](const KeyTranslation& x, const KeyTranslation& y) { return x.word < y.word; });
  return b;
}

constexpr Builder kBuilt = build();
static_assert(kBuilt.n == kKeyTableSize, "the translation table holds 325 keys");

constexpr bool strictly_ascending() {
  for (size_t i = 1; i < kBuilt.n; ++i)
    if (kBuilt.e[i - 1].word >= kBuilt.e[i].word) return false;
  return true;
}
static_assert(strictly_ascending(), "the translation table is sorted and has each word once");

}  // namespace

std::span<const KeyTranslation> key_translation_table() { return {kBuilt.e.data(), kBuilt.n}; }

}  // namespace vd
