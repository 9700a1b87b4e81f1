/*
 * Turns the bytes a terminal sends into PC key words with shift bits, and picks out mouse events,
 * mode reports, the break and the direct-colour answer. Pushed bytes pass the answer filter, then
 * the mouse filter; the rest goes into libtermkey's buffer, from which decode() reads keys and
 * maps them by kind. Keys that must be decoded before take() is called gather in pending_, and
 * take() gives them first. A sequence cut short stays in a filter or in libtermkey and is reported
 * as incomplete; the caller waits up to wait_ms() for more, then calls take(true) to settle it.
 */
#include "platform/terminal_keys.h"

#include <termkey.h>

#include <string_view>

#include "platform/cp437.h"
#include "platform/pc_keyboard.h"

namespace vd::platform {

namespace {

// The cursor block: scan code, with Ctrl, with Alt, and the keypad digit key's character.
struct PadKey {
  uint8_t scan, ctrl_scan, alt_scan;
  char digit;
};
constexpr PadKey kHome{0x47, 0x77, 0x97, '7'}, kUp{0x48, 0x8D, 0x98, '8'}, kPgUp{0x49, 0x84, 0x99, '9'},
    kLeft{0x4B, 0x73, 0x9B, '4'}, kRight{0x4D, 0x74, 0x9D, '6'}, kEnd{0x4F, 0x75, 0x9F, '1'},
    kDown{0x50, 0x91, 0xA0, '2'}, kPgDn{0x51, 0x76, 0xA1, '3'}, kIns{0x52, 0x92, 0xA2, '0'},
    kDel{0x53, 0x93, 0xA3, '.'};

// The scan code goes in the high byte and the character in the low one: scan 47h with '7' (37h)
// gives 4737h. A ch outside 0 to FFh would spill into the scan code.
constexpr uint16_t w(int scan, int ch) { return static_cast<uint16_t>(scan << 8 | ch); }

struct Mods {
  bool shift, alt, ctrl;
  // libtermkey has a single Shift flag, so either Shift key is reported as the left one.
  uint8_t bits() const {
    return static_cast<uint8_t>((shift ? shift::kLeftShift : 0) | (ctrl ? shift::kCtrl : 0) | (alt ? shift::kAlt : 0));
  }
};

KeyEvent ev(uint16_t word, uint8_t bits) { return KeyEvent{word, bits}; }

// Alt wins over Ctrl when both are down. Shift changes only the bits, not the word, so a caller
// tells Shift-Left from Left by the bits alone.
std::optional<KeyEvent> pad_key(const PadKey& k, Mods m) {
  if (m.alt) return ev(w(k.alt_scan, 0), m.bits());
  if (m.ctrl) return ev(w(k.ctrl_scan, 0), m.bits());
  return ev(w(k.scan, 0), m.bits());
}

std::optional<KeyEvent> function_key(int n, Mods m) {
  // Terminals without modifier reports number the modified function keys on: 13..24 with
  // Shift, 25..36 with Ctrl, 37..48 with Ctrl-Shift, 49..60 with Alt, 61..72 with Alt-Shift.
  if (n > 12 && n <= 72) {
    // For example 27 gives group 2 and n = 3, which is Ctrl-F3; 61 gives group 5 and n = 1,
    // Alt-Shift-F1. Modifiers the terminal did report are kept and the group's are added.
    const int group = (n - 1) / 12;
    n = (n - 1) % 12 + 1;
    m.shift = m.shift || group == 1 || group == 3 || group == 5;
    m.ctrl = m.ctrl || group == 2 || group == 3;
    m.alt = m.alt || group >= 4;
  }
  if (n < 1 || n > 12) return std::nullopt;
  // F11 and F12 do not follow F10 in the scan codes, so each modifier has two bases: plain F10 is
  // 3Ah + 10 = 44h, but F11 is 7Ah + 11 = 85h. Alt is tested before Ctrl, and Ctrl before Shift.
  const bool low = n <= 10;
  int scan;
  if (m.alt) scan = low ? 0x67 + n : 0x80 + n;
  else if (m.ctrl) scan = low ? 0x5D + n : 0x7E + n;
  else if (m.shift) scan = low ? 0x53 + n : 0x7C + n;
  else scan = low ? 0x3A + n : 0x7A + n;
  return ev(w(scan, 0), m.bits());
}

// Keypad Enter differs from the main one by E0h in the high byte (A6h with Alt). Ctrl turns the
// character from CR (0Dh) into LF (0Ah), and Alt leaves no character.
std::optional<KeyEvent> enter_key(bool keypad, Mods m) {
  if (m.alt) return ev(keypad ? 0xA600 : 0x1C00, m.bits());
  if (m.ctrl) return ev(keypad ? 0xE00A : 0x1C0A, m.bits());
  return ev(keypad ? 0xE00D : 0x1C0D, m.bits());
}

// The keypad keys that kitty reports with code points of their own.
std::optional<KeyEvent> kitty_keypad(long cp, Mods m) {
  // Indexed by the digit, not by the place on the keypad: code point 57406 is digit 7, scan 47h,
  // so the word is 4737h, the same as TERMKEY_SYM_KP7 gives.
  static constexpr uint8_t kDigitScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  if (cp >= 57399 && cp <= 57408) {
    const int d = static_cast<int>(cp - 57399);
    return ev(w(kDigitScan[d], '0' + d), m.bits());
  }
  switch (cp) {
    case 57409: return ev(0x532E, m.bits());
    case 57410: return ev(0xE02F, m.bits());
    case 57411: return ev(0x372A, m.bits());
    case 57412: return ev(m.alt ? 0x4A00 : 0x4A2D, m.bits());
    case 57413: return ev(m.alt ? 0x4E00 : 0x4E2B, m.bits());
    case 57414: return enter_key(true, m);
    case 57415: return ev(0x0D3D, m.bits());
    case 57416: return ev(0x332C, m.bits());
    // From here on come the keypad keys in their cursor meaning, which give the same words as the
    // cursor block.
    case 57417: return pad_key(kLeft, m);
    case 57418: return pad_key(kRight, m);
    case 57419: return pad_key(kUp, m);
    case 57420: return pad_key(kDown, m);
    case 57421: return pad_key(kPgUp, m);
    case 57422: return pad_key(kPgDn, m);
    case 57423: return pad_key(kHome, m);
    case 57424: return pad_key(kEnd, m);
    case 57425: return pad_key(kIns, m);
    case 57426: return pad_key(kDel, m);
    case 57427: return ev(0x4C00, m.bits());
    default: return std::nullopt;
  }
}

std::optional<KeyEvent> character_key(long cp, Mods m) {
  // This is Unicode's private use area, where kitty puts its keypad keys. It must be tested before
  // the code page lookup below, which is for real characters.
  if (cp >= 57344 && cp <= 63743) return kitty_keypad(cp, m);
  if (cp == ' ') return ev(0x3920, m.bits());
  if (cp >= 0x80 || cp < 0x20) {
    const auto b = unicode_to_cp437(static_cast<char32_t>(cp));
    if (!b || *b == 0) return std::nullopt;
    return ev(w(0, *b), m.bits());  // a character without a key of its own
  }
  const char c = static_cast<char>(cp);
  // A key is found by either of its characters, since a terminal sends 'A' and not Shift with 'a'.
  // The Shift bit is therefore worked out from which of the two matched.
  for (const platform::PcCharKey& k : platform::kPcCharKeys) {
    if (k.plain != c && k.shifted != c) continue;
    const bool letter = k.shifted >= 'A' && k.shifted <= 'Z';
    const uint8_t shifted = k.shifted == c ? shift::kLeftShift : 0;
    if (m.alt) {
      const auto bits = static_cast<uint8_t>(m.bits() | shifted);
      // The key '1' has scan 02h and gives 78h with Alt; '=' has scan 0Dh and gives 83h.
      if (k.scan >= 0x02 && k.scan <= 0x0D) return ev(w(0x76 + k.scan, 0), bits);  // Alt-digit, - and =
      return ev(w(k.scan, 0), bits);  // Alt-letter (others mean nothing)
    }
    if (m.ctrl) {
      // Ctrl with a letter gives its place in the alphabet, as 'A' - '@' is 1. The upper-case
      // character is used, so the case that was sent does not matter.
      if (letter) return ev(w(k.scan, k.shifted - '@'), m.bits());
      // Both characters of a key are listed because a terminal may send either one with Ctrl.
      switch (c) {
        case '2': case '@': return ev(0x0300, m.bits());
        case '6': case '^': return ev(0x071E, m.bits());
        case '-': case '_': return ev(0x0C1F, m.bits());
        case '[': return ev(0x1A1B, m.bits());
        case ']': return ev(0x1B1D, m.bits());
        case '\\': return ev(0x2B1C, m.bits());
        default: return std::nullopt;  // the PC keyboard gives nothing for these
      }
    }
    return ev(w(k.scan, static_cast<uint8_t>(c)), static_cast<uint8_t>(m.bits() | shifted));
  }
  return std::nullopt;
}

// Maps the keys libtermkey names. BACKSPACE and DEL are both the PC's Backspace key, as the
// constructor turns off the setting that would merge them; the Delete key of the cursor block is
// DELETE.
std::optional<KeyEvent> symbol_key(TermKeySym sym, Mods m) {
  switch (sym) {
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      if (m.alt) return ev(0x0E00, m.bits());
      return ev(m.ctrl ? 0x0E7F : 0x0E08, m.bits());
    case TERMKEY_SYM_TAB:
      if (m.alt) return ev(0xA500, m.bits());
      if (m.ctrl) return ev(0x9400, m.bits());
      return ev(m.shift ? 0x0F00 : 0x0F09, m.bits());
    case TERMKEY_SYM_ENTER: return enter_key(false, m);
    case TERMKEY_SYM_KPENTER: return enter_key(true, m);
    case TERMKEY_SYM_ESCAPE:
      // Alt-Esc means nothing on a PC; here it stands in for Ctrl-Esc, which terminals rarely send.
      if (m.alt) return ev(0x011B, shift::kCtrl);
      return ev(0x011B, m.bits());
    case TERMKEY_SYM_SPACE: return ev(0x3920, m.bits());
    case TERMKEY_SYM_UP: return pad_key(kUp, m);
    case TERMKEY_SYM_DOWN: return pad_key(kDown, m);
    case TERMKEY_SYM_LEFT: return pad_key(kLeft, m);
    case TERMKEY_SYM_RIGHT: return pad_key(kRight, m);
    case TERMKEY_SYM_HOME: case TERMKEY_SYM_FIND: return pad_key(kHome, m);
    case TERMKEY_SYM_END: case TERMKEY_SYM_SELECT: return pad_key(kEnd, m);
    case TERMKEY_SYM_PAGEUP: return pad_key(kPgUp, m);
    case TERMKEY_SYM_PAGEDOWN: return pad_key(kPgDn, m);
    case TERMKEY_SYM_INSERT: return pad_key(kIns, m);
    case TERMKEY_SYM_DELETE: return pad_key(kDel, m);
    case TERMKEY_SYM_BEGIN: return ev(0x4C00, m.bits());
    case TERMKEY_SYM_KP0: return ev(0x5230, m.bits());
    case TERMKEY_SYM_KP1: return ev(0x4F31, m.bits());
    case TERMKEY_SYM_KP2: return ev(0x5032, m.bits());
    case TERMKEY_SYM_KP3: return ev(0x5133, m.bits());
    case TERMKEY_SYM_KP4: return ev(0x4B34, m.bits());
    case TERMKEY_SYM_KP5: return ev(0x4C35, m.bits());
    case TERMKEY_SYM_KP6: return ev(0x4D36, m.bits());
    case TERMKEY_SYM_KP7: return ev(0x4737, m.bits());
    case TERMKEY_SYM_KP8: return ev(0x4838, m.bits());
    case TERMKEY_SYM_KP9: return ev(0x4939, m.bits());
    case TERMKEY_SYM_KPPLUS: return ev(0x4E2B, m.bits());
    case TERMKEY_SYM_KPMINUS: return ev(0x4A2D, m.bits());
    case TERMKEY_SYM_KPMULT: return ev(0x372A, m.bits());
    case TERMKEY_SYM_KPDIV: return ev(0xE02F, m.bits());
    case TERMKEY_SYM_KPCOMMA: return ev(0x332C, m.bits());
    case TERMKEY_SYM_KPPERIOD: return ev(0x532E, m.bits());
    case TERMKEY_SYM_KPEQUALS: return ev(0x0D3D, m.bits());
    default: return std::nullopt;
  }
}

// The answer to the direct-colour question: a valid DECRQSS reply that gives the background back
// as direct colour with the components asked for (a colour space before them may be empty).
bool answers_direct_colour(std::string_view reply) {
  if (reply.substr(0, 3) != "1$r") return false;
  const size_t at = reply.find("48:2:");
  if (at == std::string_view::npos) return false;
  std::string_view rest = reply.substr(at + 5);
  rest = rest.substr(0, rest.find('m'));
  return rest == "1:2:3" || (rest.size() > 5 && rest.substr(rest.size() - 6) == ":1:2:3");
}

}  // namespace

struct KeyDecoder::Impl {
  // Stays null when libtermkey cannot be set up even for xterm; then pushed keys are dropped and
  // decode() yields nothing, so each use tests it first.
  TermKey* tk = nullptr;
};

KeyDecoder::KeyDecoder(const char* term) : impl_(std::make_unique<Impl>()) {
  impl_->tk = termkey_new_abstract(term && *term ? term : "xterm", TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CTRLC);
  // A TERM that libtermkey cannot use falls back to xterm, as a missing or empty one does.
  if (!impl_->tk) impl_->tk = termkey_new_abstract("xterm", TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CTRLC);
  // With no canonical forms a space arrives as a character, not as a symbol, and DEL is not turned
  // into Backspace.
  if (impl_->tk) termkey_set_canonflags(impl_->tk, 0);
}

KeyDecoder::~KeyDecoder() {
  if (impl_->tk) termkey_destroy(impl_->tk);
}

void KeyDecoder::push(std::string_view bytes) { push_past_answers(answers_.push(bytes)); }

// Takes bytes already cleared of answers and splits them into keys and mouse reports, in the order
// they came.
void KeyDecoder::push_past_answers(std::string_view bytes) {
  for (MouseReportFilter::Piece& piece : mouse_filter_.push(bytes)) {
    if (const auto* text = std::get_if<std::string>(&piece)) {
      push_keys(*text);
      continue;
    }
    // Only presses and wheel steps reach the program: a release or a drag would end a wait for
    // "any key" that the press itself began (the release of the click that opened a picture).
    const MouseEvent& e = std::get<MouseEvent>(piece);
    if (e.action == MouseEvent::Action::Release || e.action == MouseEvent::Action::Drag) continue;
    // The keys before the report are complete now: they go first.
    decode(true, pending_);
    // Each mouse event goes in with one kMouseKeyWord key, so the click keeps its place among the
    // typed keys and the two lists stay in step.
    pending_.keys.push_back(ev(kMouseKeyWord, e.shift));
    pending_.mouse.push_back(e);
  }
}

void KeyDecoder::push_keys(std::string_view bytes) {
  if (!impl_->tk) return;
  while (!bytes.empty()) {
    // libtermkey may take fewer bytes than offered; n is what it took, and the loop offers the
    // rest again.
    size_t n = termkey_push_bytes(impl_->tk, bytes.data(), bytes.size());
    if (n == 0 || n == static_cast<size_t>(-1)) {
      // libtermkey's buffer is full (a read holds more than it keeps): the keys complete in it
      // make room. Only a sequence as long as the whole buffer leaves none, and is dropped.
      decode(false, pending_);
      pending_.incomplete = false;  // take() says whether the bytes end in a sequence begun
      n = termkey_push_bytes(impl_->tk, bytes.data(), bytes.size());
      if (n == 0 || n == static_cast<size_t>(-1)) break;
    }
    bytes.remove_prefix(n);
  }
}

int KeyDecoder::wait_ms() const { return impl_->tk ? termkey_get_waittime(impl_->tk) : 50; }

KeyDecoder::Result KeyDecoder::take(bool force) {
  // The order matters: the answer filter's held bytes are newer than the mouse filter's and go
  // through it, which may leave it holding some of them. Its own held bytes are therefore taken
  // second.
  if (force && answers_.holding()) push_past_answers(answers_.take_held());
  if (force && mouse_filter_.holding()) push_keys(mouse_filter_.take_held());
  Result r = std::move(pending_);
  // Moving does not clear the flags, so without this a break_typed left in pending_ would be
  // reported again by the next take().
  pending_ = Result{};
  decode(force, r);
  if (answers_.holding() || mouse_filter_.holding()) r.incomplete = true;
  return r;
}

void KeyDecoder::decode(bool force, Result& r) {
  if (!impl_->tk) return;
  for (;;) {
    TermKeyKey k{};
    TermKeyResult res = termkey_getkey(impl_->tk, &k);
    // The bytes left may be a whole key or the start of a longer sequence, as a lone Esc is.
    // Unless forced, they stay in libtermkey for the next push; forced, they are read as they
    // stand.
    if (res == TERMKEY_RES_AGAIN) {
      if (!force) {
        r.incomplete = true;
        break;
      }
      res = termkey_getkey_force(impl_->tk, &k);
    }
    if (res != TERMKEY_RES_KEY) break;
    const Mods m{(k.modifiers & TERMKEY_KEYMOD_SHIFT) != 0, (k.modifiers & TERMKEY_KEYMOD_ALT) != 0,
                 (k.modifiers & TERMKEY_KEYMOD_CTRL) != 0};
    std::optional<KeyEvent> e;
    switch (k.type) {
      case TERMKEY_TYPE_UNICODE: {
        const long cp = k.code.codepoint;
        // Ctrl-C is no key here: it only sets the flag, and the loop goes on with the keys after
        // it. Ctrl-Alt-C passes as an ordinary key.
        if (m.ctrl && !m.alt && (cp == 'c' || cp == 'C')) {
          r.break_typed = true;
          continue;
        }
        // Byte 0Ah reaches this point as Ctrl-J, so a real Ctrl-J gives the Ctrl-Enter word as
        // well.
        if (m.ctrl && !m.alt && (cp == 'j' || cp == 'J')) {  // a plain terminal's Ctrl-Enter
          e = ev(0x1C0A, shift::kCtrl);
          break;
        }
        e = character_key(cp, m);
        break;
      }
      case TERMKEY_TYPE_KEYSYM: e = symbol_key(k.code.sym, m); break;
      case TERMKEY_TYPE_FUNCTION: e = function_key(k.code.number, m); break;
      case TERMKEY_TYPE_MODEREPORT: {
        int initial = 0, mode = 0, value = 0;
        // Only reports of the private modes, marked with '?', are kept.
        if (termkey_interpret_modereport(impl_->tk, &k, &initial, &mode, &value) == TERMKEY_RES_KEY && initial == '?')
          r.mode_reports.push_back({mode, value});
        break;
      }
      case TERMKEY_TYPE_DCS: {
        const char* text = nullptr;
        // A yes is kept once seen: a later string that is another reply does not undo it.
        if (termkey_interpret_string(impl_->tk, &k, &text) == TERMKEY_RES_KEY && text)
          r.direct_colour = r.direct_colour || answers_direct_colour(text);
        break;
      }
      default: break;  // mouse reports and unknown sequences are dropped
    }
    if (e) r.keys.push_back(*e);
  }
}

// Decodes a whole byte string at once with a decoder of its own, so nothing carries over between
// calls. As the take is forced, an Esc at the end counts as the Esc key.
KeyDecoder::Result decode_keys(std::string_view bytes, const char* term) {
  KeyDecoder d(term);
  d.push(bytes);
  return d.take(true);
}

}  // namespace vd::platform
