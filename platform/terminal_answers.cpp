#include "platform/terminal_answers.h"

namespace vd::platform {

namespace {

constexpr std::string_view kApcStart = "\x1b_", kStringEnd = "\x1b\\";
constexpr unsigned char kEsc = 0x1B, kCsi8 = 0x9B;  // CSI as ESC [ or as its one C1 byte

// The length of the control sequence introducer at the start of s (ESC [, or the C1 byte CSI,
// which libtermkey takes as one too), 0 when there is none.
size_t csi_introducer(std::string_view s) {
  if (!s.empty() && static_cast<unsigned char>(s[0]) == kCsi8) return 1;
  return s.size() >= 2 && s[0] == '\x1b' && s[1] == '[' ? 2 : 0;
}

// Where a control sequence ends as libtermkey reads it: at the first byte of 40h to 7Fh after its
// introducer (npos: not yet); its initial byte (one of < = > ? right after the introducer, else
// 0); whether a byte of 20h to 2Fh, an intermediate, comes before its end; and whether its
// parameters are those of a terminal: numbers of at most seven digits (sub-parameters after ':'),
// no more than sixteen, none left out but for a whole list left out, and nothing else among them.
struct Csi {
  size_t final = std::string_view::npos;
  char initial = 0;
  bool intermediate = false;
  bool parameters_sound = true;
};
Csi read_csi(std::string_view s, size_t introducer) {
  Csi c;
  size_t i = introducer;
  if (i < s.size() && s[i] >= '<' && s[i] <= '?') c.initial = s[i++];
  int parameters = 1, digits = 0;
  bool empty_parameter = false, any = false;
  for (; i < s.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= 0x40 && b < 0x80) {
      c.final = i;
      if (any && digits == 0 && !empty_parameter) empty_parameter = true;  // a list that ends with ';'
      if (empty_parameter || parameters > 16) c.parameters_sound = false;
      return c;
    }
    if (b >= 0x20 && b <= 0x2F) {
      c.intermediate = true;
    } else if (c.intermediate) {
      c.parameters_sound = false;  // parameters after an intermediate
    } else if (b >= '0' && b <= '9') {
      any = true;
      if (++digits > 7) c.parameters_sound = false;
    } else if (b == ';') {
      if (digits == 0) empty_parameter = true;
      any = true;
      digits = 0;
      ++parameters;
    } else if (b == ':') {
      any = true;
      digits = 0;
    } else {
      c.parameters_sound = false;
    }
  }
  return c;
}

// A control sequence to take out: one whose parameters no terminal sends, or with an initial or an
// intermediate byte, but for the mode report (CSI ? ... $ y) and the mouse report (CSI < ... M or
// m, which the mouse filter reads).
bool no_key(std::string_view csi, const Csi& c) {
  if (!c.parameters_sound) return true;
  if (!c.initial && !c.intermediate) return false;
  const char final = csi[c.final];
  if (c.initial == '?' && c.intermediate && final == 'y' && csi[c.final - 1] == '$') return false;
  if (c.initial == '<' && !c.intermediate && (final == 'M' || final == 'm')) return false;
  return true;
}

// The bytes of the UTF-8 character whose lead byte is b (1 for any other byte).
size_t utf8_length(unsigned char b) { return b < 0xC0 || b >= 0xF8 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

}  // namespace

std::string AnswerFilter::push(std::string_view bytes) {
  std::string buffer = std::move(held_);
  held_.clear();
  buffer.append(bytes);
  std::string keys;
  size_t i = 0;
  while (i < buffer.size()) {
    const unsigned char b = static_cast<unsigned char>(buffer[i]);
    const std::string_view rest = std::string_view(buffer).substr(i);
    // A character's continuation bytes are its own (one of them may look like the C1 byte CSI);
    // a character cut by the end of the read is held whole for the next.
    if (const size_t n = utf8_length(b); n > 1) {
      size_t k = 1;
      while (k < n && k < rest.size() && (static_cast<unsigned char>(rest[k]) & 0xC0) == 0x80) ++k;
      if (k < n && k == rest.size()) {
        held_ = rest;
        break;
      }
      keys.append(rest.substr(0, k));
      i += k;
      continue;
    }
    if (b != kEsc && b != kCsi8) {
      keys.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (rest.size() == 1 && b == kEsc) {  // the read ended on Esc: a sequence may begin with the next one
      held_ = rest;
      break;
    }
    if (const size_t introducer = csi_introducer(rest)) {
      const Csi c = read_csi(rest, introducer);
      if (c.final == std::string_view::npos) {
        if (rest.size() < kLongestAnswer) held_ = rest;  // it goes on in the next read
        break;                                           // (or runs on too long: dropped)
      }
      if (!no_key(rest, c)) keys.append(rest.substr(0, c.final + 1));
      i += c.final + 1;
      continue;
    }
    if (rest.substr(0, kApcStart.size()) != kApcStart) {
      keys.push_back('\x1b');
      ++i;
      continue;
    }
    const size_t end = rest.find(kStringEnd, kApcStart.size());
    if (end == std::string_view::npos) {
      if (rest.size() < kLongestAnswer) {  // the answer goes on in the next read
        held_ = rest;
        break;
      }
      keys.append(kApcStart);  // too long for an answer: keys after all
      i += kApcStart.size();
      continue;
    }
    i += end + kStringEnd.size();
  }
  return keys;
}

std::string AnswerFilter::take_held() {
  std::string keys;
  while (!held_.empty()) {
    std::string held = std::move(held_);
    held_.clear();
    if (held.substr(0, kApcStart.size()) == kApcStart) {
      // An answer's start that never ended: the keys it is, and what followed looked at again.
      keys.append(kApcStart);
      keys += push(std::string_view(held).substr(kApcStart.size()));
      continue;
    }
    if (const size_t introducer = csi_introducer(held)) {
      const Csi c = read_csi(held, introducer);
      if (!c.parameters_sound || c.intermediate || (c.initial && c.initial != '<')) continue;
    }
    keys += held;
  }
  return keys;
}

}  // namespace vd::platform
